/*
 * Turns the bytes of a sample script into classified lines and answers questions about them.
 * read_ksc_text measures and reads the file, then hands its bytes to parse_ksc_text, which cuts
 * them after each LF and passes every piece to classify. classify tries one matcher after another;
 * a matcher gives nothing unless the parts it requires are all there. The lines own copies of
 * their bytes, so a KscText outlives the buffer it came from, and its queries scan those lines
 * afresh on each call. A script turned away for its size, damage or AppleDouble start comes back
 * with no lines and one note, while other file faults are thrown.
 */
#include "parsers/ksc_text.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// 32 hexadecimal digits and 4 dashes.
constexpr std::size_t UUID_LENGTH = 36;

// Fixed ASCII set, so the result does not depend on the process locale as std::isspace would.
bool is_ascii_space(unsigned char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view rstrip_ascii_space(std::string_view text) noexcept {
    while (!text.empty() && is_ascii_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Only `text` is folded, so `lower_word` must be in lower case already or it can't match.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word) noexcept {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(text[i]) != lower_word[i]) return false;
    return true;
}

std::string ascii_lower_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// A cursor over one line body; each step either consumes what it expects or reports failure.
class Cursor {
public:
    // The cursor keeps a view, so the body must outlive it. pos_ moves only over bytes that were
    // found, so it stays at or below body_.size(); the noexcept members rely on this, since substr
    // throws for a start past the end.
    explicit Cursor(std::string_view body) : body_(body) {}

    std::size_t pos() const noexcept { return pos_; }
    std::string_view rest() const noexcept { return body_.substr(pos_); }
    bool at_end() const noexcept { return pos_ >= body_.size(); }

    bool literal(std::string_view word) noexcept {
        // substr is cut short at the end of the body, so a word longer than what is left compares
        // unequal. A failed match leaves the cursor where it was.
        if (body_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    // One or more ASCII digits.
    std::optional<std::string_view> digits() noexcept {
        std::size_t start = pos_;
        while (pos_ < body_.size() && is_ascii_digit(body_[pos_])) ++pos_;
        // The run is taken whole, however long; digit_value deals with numbers too large to hold.
        // No digit at all is a failure, so an empty field such as "MS.1" is not read as 0.
        if (pos_ == start) return std::nullopt;
        return body_.substr(start, pos_ - start);
    }
    // 8-4-4-4-12 hexadecimal digits.
    std::optional<std::string_view> uuid() noexcept {
        // The subtraction can't wrap, because pos_ is never past the end. The check also keeps
        // body_[pos_ + i] within the line.
        if (body_.size() - pos_ < UUID_LENGTH) return std::nullopt;
        for (std::size_t i = 0; i < UUID_LENGTH; ++i) {
            unsigned char c = static_cast<unsigned char>(body_[pos_ + i]);
            // Dashes follow the groups of 8, 4, 4 and 4 digits: offsets 8, 13, 18 and 23. Each
            // other offset must hold a hexadecimal digit of either case.
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? c != '-' : !is_ascii_hex_digit(c)) return std::nullopt;
        }
        std::string_view found = body_.substr(pos_, UUID_LENGTH);
        pos_ += UUID_LENGTH;
        return found;
    }
    // "MS" or "DS", case as written.
    std::optional<std::string_view> sample_type() noexcept {
        std::string_view two = body_.substr(pos_, 2);
        if (two != "MS" && two != "DS") return std::nullopt;
        pos_ += 2;
        return two;
    }
    // Everything up to the next full stop (possibly nothing).
    std::string_view until_full_stop() noexcept {
        // The cursor stops on the full stop without taking it, so callers ask for literal(".")
        // next. That call is what fails when the line ended without one.
        std::size_t start = pos_;
        while (pos_ < body_.size() && body_[pos_] != '.') ++pos_;
        return body_.substr(start, pos_ - start);
    }
    // Only spaces and tabs are left.
    bool only_blanks_left() const noexcept {
        for (std::size_t i = pos_; i < body_.size(); ++i)
            if (body_[i] != ' ' && body_[i] != '\t') return false;
        return true;
    }

private:
    std::string_view body_;
    std::size_t pos_ = 0;
};

std::int64_t digit_value(std::string_view digits) noexcept {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char c : digits) {
        int d = c - '0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // 922337203685477580, a next digit 7 passes and gives exactly the largest value, while 8
        // lowers the bound to 922337203685477579 and the result is held at the largest.
        if (value > (most - d) / 10) return most;
        value = value * 10 + d;
    }
    return value;
}

// Takes off the whole trailing run, not one ending: "a\r\r\n" becomes "a". The removed bytes are
// still in the line's `raw`, which is what to_bytes writes.
std::string_view without_line_end(std::string_view raw) noexcept {
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    return raw;
}

// Copies both views into the line's own strings. Fields the kind does not set stay absent, which
// is how readers tell "not given" from 0 or an empty text.
KscLine line_of_kind(std::int64_t number, std::string_view raw, std::string_view kind) {
    KscLine line;
    line.number = number;
    line.raw = std::string(raw);
    line.kind = std::string(kind);
    return line;
}

// "#", white space, "korg script version" in any case, white space, then the version word.
std::optional<KscLine> header(std::int64_t number, std::string_view raw, std::string_view body) {
    // Kept in lower case because equals_ignoring_ascii_case folds only the script's side.
    constexpr std::string_view WORDS = "korg script version";
    if (body.empty() || body.front() != '#') return std::nullopt;
    // Starts after the '#'. White space here may be missing, so "#KORG Script Version 1.0" and "#
    // korg script version 1.0" both give version "1.0".
    std::size_t p = 1;
    while (p < body.size() && is_ascii_space(static_cast<unsigned char>(body[p]))) ++p;
    if (!equals_ignoring_ascii_case(body.substr(p, WORDS.size()), WORDS)) return std::nullopt;
    p += WORDS.size();
    while (p < body.size() && is_ascii_space(static_cast<unsigned char>(body[p]))) ++p;
    std::size_t start = p;
    while (p < body.size() && !is_ascii_space(static_cast<unsigned char>(body[p]))) ++p;
    KscLine line = line_of_kind(number, raw, ksc::HEADER);
    // A header with no version word is still a header, with `version` absent. Anything after the
    // version word is passed over here and survives only in `raw`.
    if (p > start) line.version = ksc_detail::latin1_text(body.substr(start, p - start));
    return line;
}

bool is_v2(std::string_view body) {
    Cursor c(body);
    // Case matters and only blanks may follow: "#v2 " matches, while "#V2" and "#v2.1" fall
    // through to the comment kind in classify.
    return c.literal("#v2") && c.only_blanks_left();
}

std::optional<KscLine> bank_identity(std::int64_t number, std::string_view raw, std::string_view body) {
    Cursor c(body);
    if (!c.literal("#uuid:")) return std::nullopt;
    auto uuid = c.uuid();
    if (!uuid || !c.only_blanks_left()) return std::nullopt;
    KscLine line = line_of_kind(number, raw, ksc::BANK_IDENTITY);
    // Lower case lets uuids from different lines be compared as plain text; `raw` keeps the case
    // as written.
    line.uuid = ascii_lower_text(*uuid);
    return line;
}

// The ".<type><index>.<load>.<reserved>.<name>" tail of a uuid or EXs link.
bool link_tail(Cursor& c, KscLine& line) {
    // For "MS012.1.00.Piano.L" this gives type "MS", index 12, load method 1, reserved "00" and
    // name "Piano.L". On failure the cursor may have moved part of the way, so callers drop both
    // it and the line.
    auto type = c.sample_type();
    if (!type) return false;
    auto index = c.digits();
    if (!index || !c.literal(".")) return false;
    auto load = c.digits();
    if (!load || !c.literal(".")) return false;
    auto reserved = c.digits();
    if (!reserved || !c.literal(".")) return false;
    line.sample_type = std::string(*type);
    line.index = digit_value(*index);
    line.load_method = digit_value(*load);
    line.reserved = std::string(*reserved);
    // The name is all that is left, so it may hold full stops or trailing blanks, and may be
    // empty.
    line.name_bytes = std::string(c.rest());
    return true;
}

// The "<ms>.<ds>.<name>" tail of a bank line.
bool bank_tail(Cursor& c, KscLine& line) {
    // "10.2.My Bank" gives 10 multisamples, 2 drum samples and the name "My Bank". As in
    // link_tail, the line's fields are written only once each number and full stop has matched.
    auto ms = c.digits();
    if (!ms || !c.literal(".")) return false;
    auto ds = c.digits();
    if (!ds || !c.literal(".")) return false;
    line.multisamples = digit_value(*ms);
    line.drum_samples = digit_value(*ds);
    line.name_bytes = std::string(c.rest());
    return true;
}

std::optional<KscLine> uuid_link(std::int64_t number, std::string_view raw, std::string_view body) {
    Cursor c(body);
    // Two '>' mark a link to one sample; the single '>' of "#>uuid:" is matched by uuid_bank. The
    // texts part at the third character, so neither matcher can take the other's lines.
    if (!c.literal("#>>uuid:")) return std::nullopt;
    auto uuid = c.uuid();
    if (!uuid || !c.literal(".")) return std::nullopt;
    KscLine line = line_of_kind(number, raw, ksc::UUID_LINK);
    if (!link_tail(c, line)) return std::nullopt;
    line.uuid = ascii_lower_text(*uuid);
    return line;
}

std::optional<KscLine> exs_link(std::int64_t number, std::string_view raw, std::string_view body) {
    Cursor c(body);
    if (!c.literal("#>EXS")) return std::nullopt;
    auto exs = c.digits();
    if (!exs || !c.literal(".")) return std::nullopt;
    KscLine line = line_of_kind(number, raw, ksc::EXS_LINK);
    if (!link_tail(c, line)) return std::nullopt;
    // Held as written: "#>EXS12.DS3.1.0.Kit" gives exs 12 and index 3. The shift by one for
    // display is made only in exs_number.
    line.exs = digit_value(*exs);
    return line;
}

std::optional<KscLine> exs_bank(std::int64_t number, std::string_view raw, std::string_view body) {
    Cursor c(body);
    if (!c.literal("#>Bank")) return std::nullopt;
    auto exs = c.digits();
    if (!exs || !c.literal(".")) return std::nullopt;
    KscLine line = line_of_kind(number, raw, ksc::EXS_BANK);
    if (!bank_tail(c, line)) return std::nullopt;
    line.exs = digit_value(*exs);
    return line;
}

std::optional<KscLine> uuid_bank(std::int64_t number, std::string_view raw, std::string_view body) {
    Cursor c(body);
    if (!c.literal("#>uuid:")) return std::nullopt;
    auto uuid = c.uuid();
    if (!uuid || !c.literal(".")) return std::nullopt;
    KscLine line = line_of_kind(number, raw, ksc::UUID_BANK);
    if (!bank_tail(c, line)) return std::nullopt;
    line.uuid = ascii_lower_text(*uuid);
    return line;
}

std::optional<KscLine> user_link(std::int64_t number, std::string_view raw, std::string_view body) {
    Cursor c(body);
    if (!c.literal("#>User.")) return std::nullopt;
    // Both reserved fields may be empty: "#>User...Name" gives two empty texts and the name
    // "Name". Their two full stops are still required.
    std::string_view a = c.until_full_stop();
    if (!c.literal(".")) return std::nullopt;
    std::string_view b = c.until_full_stop();
    if (!c.literal(".")) return std::nullopt;
    KscLine line = line_of_kind(number, raw, ksc::USER_LINK);
    line.reserved_a = ksc_detail::latin1_text(a);
    line.reserved_b = ksc_detail::latin1_text(b);
    line.name_bytes = std::string(c.rest());
    return line;
}

// Ends in ".KMP" or ".KSF" (any case) once trailing white space is gone.
bool names_a_sample_file(std::string_view body) {
    std::string_view trimmed = rstrip_ascii_space(body);
    // Guards the subtraction below from wrapping. A line of just ".KMP" passes and counts as a
    // file line.
    if (trimmed.size() < 4) return false;
    std::string_view tail = trimmed.substr(trimmed.size() - 4);
    return equals_ignoring_ascii_case(tail, ".kmp") || equals_ignoring_ascii_case(tail, ".ksf");
}

// The characters str.strip() removes from Latin-1 text.
bool is_latin1_space(unsigned char c) noexcept {
    // Wider than is_ascii_space: it adds 0x1C to 0x1F, 0x85 and 0xA0. The argument must be
    // unsigned, or bytes from 0x80 up could arrive as negative values.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0;
}

bool names_a_path(std::string_view name) noexcept {
    if (name.find_first_of("/\\:") != std::string_view::npos) return true;
    // Any two full stops in a row count, so "PIANO..KMP" is reported too. The result only adds a
    // diagnostic; the line stays a file line.
    return name.find("..") != std::string_view::npos;
}

std::string line_note(std::int64_t number, std::string_view text) {
    // Lines are numbered from 0 inside the model and from 1 in messages.
    return "line " + std::to_string(number + 1) + ": " + std::string(text);
}

// The other members keep their defaults: no lines, is_script false and line ending "none".
// to_bytes of such a script is therefore empty and not the file's content, so it must not be
// written back over the file.
KscText refused_script(std::string note) {
    KscText text;
    text.diagnostics.push_back(std::move(note));
    return text;
}

std::string size_note(std::uint64_t size) {
    return group_thousands(static_cast<std::int64_t>(size)) + " bytes: larger than any Korg script (" +
           group_thousands(static_cast<std::int64_t>(ksc::MAX_BYTES)) + " allowed)";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// KscLine

std::string_view KscLine::content() const noexcept { return without_line_end(raw); }

std::string KscLine::name() const { return ksc_detail::latin1_text(name_bytes); }

std::optional<std::int64_t> KscLine::exs_number() const noexcept {
    if (!exs) return std::nullopt;
    // The largest value also stands for numbers too big to hold, and adding 1 to it would
    // overflow, so it is returned unchanged.
    if (*exs == std::numeric_limits<std::int64_t>::max()) return exs;
    return *exs + 1;
}

bool KscLine::is_directive() const noexcept {
    // Header, v2, bank identity and comment lines also begin with '#' but are not counted here.
    return kind == ksc::USER_LINK || kind == ksc::EXS_LINK || kind == ksc::UUID_LINK || kind == ksc::EXS_BANK ||
           kind == ksc::UUID_BANK || kind == ksc::UNKNOWN_DIRECTIVE;
}

// ---------------------------------------------------------------------------------------------
// KscText

std::string KscText::to_bytes() const {
    std::size_t total = 0;
    // Summed first so that the output is allocated once, which matters for scripts near the size
    // limit.
    for (const KscLine& line : lines) total += line.raw.size();
    std::string out;
    out.reserve(total);
    for (const KscLine& line : lines) out += line.raw;
    return out;
}

std::vector<KscLine> KscText::of_kind(const std::vector<std::string_view>& kinds) const {
    std::vector<KscLine> out;
    for (const KscLine& line : lines)
        if (std::find(kinds.begin(), kinds.end(), line.kind) != kinds.end()) out.push_back(line);
    return out;
}

std::vector<KscLine> KscText::of_kind(std::initializer_list<std::string_view> kinds) const {
    // The parentheses build a vector from the list, which selects the other overload; passing
    // `kinds` on as it is would call this one again without end.
    return of_kind(std::vector<std::string_view>(kinds));
}

std::optional<std::string> KscText::version() const {
    // A v2 line anywhere in the script outranks the header, so this loop has to finish before the
    // header is looked at.
    for (const KscLine& line : lines)
        if (line.kind == ksc::V2) return std::string("2.0");
    for (const KscLine& line : lines)
        if (line.kind == ksc::HEADER) return line.version;
    return std::nullopt;
}

std::optional<std::string> KscText::bank_uuid() const {
    for (const KscLine& line : lines)
        if (line.kind == ksc::BANK_IDENTITY) return line.uuid;
    return std::nullopt;
}

std::vector<std::string> KscText::files() const {
    std::vector<std::string> out;
    for (const KscLine& line : lines) {
        if (line.kind != ksc::FILE) continue;
        // Works from the line's content and not from name_bytes, so that the wider Latin-1 white
        // space is stripped from it. Script order and repeated names are kept.
        std::string_view text = line.content();
        while (!text.empty() && is_latin1_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
        while (!text.empty() && is_latin1_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
        out.push_back(ksc_detail::latin1_text(text));
    }
    return out;
}

std::vector<KscLine> KscText::unknown() const { return of_kind({ksc::UNKNOWN_DIRECTIVE, ksc::UNKNOWN_LINE}); }

// ---------------------------------------------------------------------------------------------
// Steps

namespace ksc_detail {

std::string latin1_text(std::string_view bytes) {
    std::string out;
    // A lower bound: bytes from 0x80 up take two bytes in UTF-8, such as 0xE9, which becomes C3
    // A9.
    out.reserve(bytes.size());
    // Without the cast, a byte from 0x80 up would be a negative value where char is signed, and
    // would turn into a wrong code point.
    for (char c : bytes) utf8_append(out, static_cast<unsigned char>(c));
    return out;
}

// The order of the tests decides the kind. The exact matchers come before the "#>" test and that
// before the '#' test, because each later test would also accept lines meant for an earlier one.
KscLine classify(std::int64_t number, std::string_view raw, bool first_line) {
    const std::string_view body = without_line_end(raw);
    // The same words on a later line are an ordinary comment.
    if (first_line) {
        if (auto line = header(number, raw, body)) return *line;
    }
    // Must stay ahead of body.front() below, which needs a body that is not empty.
    if (strip_ascii(body).empty()) return line_of_kind(number, raw, ksc::BLANK);
    if (is_v2(body)) return line_of_kind(number, raw, ksc::V2);
    if (auto line = bank_identity(number, raw, body)) return *line;
    if (auto line = uuid_link(number, raw, body)) return *line;
    if (auto line = exs_link(number, raw, body)) return *line;
    if (auto line = exs_bank(number, raw, body)) return *line;
    if (auto line = uuid_bank(number, raw, body)) return *line;
    if (auto line = user_link(number, raw, body)) return *line;
    // Reached by "#>" lines no matcher took, including known ones with a bad field, such as
    // "#>EXS12.XX1.0.0.A". A malformed "#uuid:" line has no '>' and becomes a comment instead.
    if (body.substr(0, 2) == "#>") return line_of_kind(number, raw, ksc::UNKNOWN_DIRECTIVE);
    // Tested before the file names, so "#KICK.KMP" is a comment and not a file to load.
    if (body.front() == '#') return line_of_kind(number, raw, ksc::COMMENT);
    if (names_a_sample_file(body)) {
        KscLine line = line_of_kind(number, raw, ksc::FILE);
        line.name_bytes = std::string(strip_ascii(body));
        return line;
    }
    return line_of_kind(number, raw, ksc::UNKNOWN_LINE);
}

// The pieces are views into `data` and, joined in order, give it back exactly. Only LF ends a
// line: "a\r\nb\rc" is cut into "a\r\n" and "b\rc".
std::vector<std::string_view> split_keeping_endings(std::string_view data) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(data.substr(start));
            break;
        }
        lines.push_back(data.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

std::string line_ending(const std::vector<std::string_view>& raw_lines) {
    bool crlf = false;
    bool lf = false;
    for (std::string_view line : raw_lines) {
        // A last line without LF has no say, so "a\r\nb" counts as "crlf".
        if (line.empty() || line.back() != '\n') continue;
        // The size test keeps the look at the byte before the LF inside the line when the line is
        // a lone "\n".
        if (line.size() >= 2 && line[line.size() - 2] == '\r')
            crlf = true;
        else
            lf = true;
    }
    if (crlf && lf) return "mixed";
    if (crlf) return "crlf";
    if (lf) return "lf";
    return "none";
}

}  // namespace ksc_detail

// ---------------------------------------------------------------------------------------------
// Reading

KscText parse_ksc_text(std::string_view data) {
    // Comes before any line is cut, so such a file gets this one note in place of a note for each
    // odd line. Input shorter than the magic simply compares unequal.
    if (data.substr(0, APPLE_DOUBLE_MAGIC.size()) == APPLE_DOUBLE_MAGIC)
        return refused_script(std::string(KSC_APPLE_DOUBLE_NOTE));

    const std::vector<std::string_view> raw_lines = ksc_detail::split_keeping_endings(data);
    KscText text;
    text.lines.reserve(raw_lines.size());
    for (std::size_t i = 0; i < raw_lines.size(); ++i)
        text.lines.push_back(ksc_detail::classify(static_cast<std::int64_t>(i), raw_lines[i], i == 0));

    // Empty input has no lines, so it gets the missing header note and is no script.
    text.is_script = !text.lines.empty() && text.lines.front().kind == ksc::HEADER;
    if (!text.is_script) text.diagnostics.emplace_back(KSC_NO_HEADER_NOTE);
    if (data.find('\0') != std::string_view::npos) {
        text.diagnostics.emplace_back(KSC_NUL_NOTE);
        // The lines are kept, so to_bytes still gives the input back; only the verdict changes.
        // This must follow the header test, which would otherwise set is_script again.
        text.is_script = false;
    }
    std::size_t identities = 0;
    for (const KscLine& line : text.lines) {
        if (line.kind == ksc::UNKNOWN_DIRECTIVE)
            text.diagnostics.push_back(line_note(line.number, "a directive this reader does not know (kept as it is)"));
        else if (line.kind == ksc::UNKNOWN_LINE)
            text.diagnostics.push_back(
                line_note(line.number, "neither a directive nor a .KMP/.KSF name (kept as it is)"));
        else if (line.kind == ksc::FILE && names_a_path(line.name_bytes))
            text.diagnostics.push_back(line_note(line.number, "the name carries a path; the keyboard reads bare names only"));
        if (line.kind == ksc::BANK_IDENTITY) ++identities;
    }
    // Only noted: bank_uuid goes on answering with the first identity line.
    if (identities > 1) text.diagnostics.emplace_back(KSC_MANY_IDENTITIES_NOTE);
    text.line_ending = ksc_detail::line_ending(raw_lines);
    return text;
}

KscText read_ksc_text(const std::filesystem::path& path, const SetRef& set) {
    const SetRef in_set = set_ref_for(set, path);
    const std::optional<struct stat> info = look_at_set_file(in_set, path, true);
    // errno still has to be that of the failed look, so keep this check directly after it.
    if (!info) throw_os_error(errno, path.string());
    // Refuses a huge file before any of it is read. A file of exactly MAX_BYTES passes.
    if (static_cast<std::uint64_t>(info->st_size) > ksc::MAX_BYTES)
        return refused_script(size_note(static_cast<std::uint64_t>(info->st_size)));

    Bytes data;
    try {
        data = read_script_file(in_set, path);
    } catch (const FileRefusal& refusal) {
        // Only an oversized file becomes a note; a bare throw passes other refusals on to the
        // caller as the same exception.
        if (refusal.reason() != FileRefusal::Reason::TooLarge) throw;
        // It grew past the limit since it was measured.
        const std::optional<struct stat> grown = look_at_set_file(in_set, path, true);
        std::uint64_t size = grown ? static_cast<std::uint64_t>(grown->st_size) : 0;
        // The second look may find the file gone or smaller again, so the size told is raised to
        // at least 67108865. The note thus can't name a size within the limit as too large.
        return refused_script(size_note(std::max<std::uint64_t>(size, ksc::MAX_BYTES + 1)));
    } catch (const DamagedScript& damage) {
        return refused_script(damage.note());
    }
    // Views the buffer as chars without a copy. `data` lives until the parse returns, and the
    // result keeps no view into it.
    return parse_ksc_text(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace quorvex

// Mixes each field that the defaulted operator== compares, so equal lines hash alike. A field
// added to KscLine should be mixed in here too, or lines that differ only there will collide.
std::size_t std::hash<quorvex::KscLine>::operator()(const quorvex::KscLine& line) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(line.number);
    // Each step folds the seed so far into the next, so the same value held in reserved_a or in
    // reserved_b generally gives different hashes.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    auto mix_text = [&mix](const std::optional<std::string>& text) {
        // An absent text gets a fixed value of its own, apart from the hash path of an empty
        // string, because operator== tells the two apart. mix_number does the same for absent and
        // 0.
        mix(text ? std::hash<std::string>{}(*text) : 0x51ed27);
    };
    auto mix_number = [&mix](const std::optional<std::int64_t>& number) {
        mix(number ? std::hash<std::int64_t>{}(*number) : 0x2f6b3);
    };
    mix(std::hash<std::string>{}(line.raw));
    mix(std::hash<std::string>{}(line.kind));
    mix_text(line.uuid);
    mix_text(line.sample_type);
    mix_number(line.index);
    mix_number(line.exs);
    mix_number(line.load_method);
    mix_text(line.reserved);
    mix_number(line.multisamples);
    mix_number(line.drum_samples);
    mix_text(line.reserved_a);
    mix_text(line.reserved_b);
    mix(std::hash<std::string>{}(line.name_bytes));
    mix_text(line.version);
    return seed;
}
