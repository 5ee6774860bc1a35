#include "parsers/byte_text_scan.hpp"

#include <algorithm>
#include <array>

#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

using byte_text_detail::is_ascii_printable;
using byte_text_detail::is_utf16_text_codepoint;

std::size_t run_minimum(std::int64_t min_length) noexcept {
    return min_length < 1 ? 1 : static_cast<std::size_t>(min_length);
}

// Pulls the runs of one kind out of the data, one at a time, in increasing offset.
class RunSource {
public:
    RunSource(ByteView data, TextRunKind kind, std::size_t first_byte, std::size_t min_length)
        : data_(data), kind_(kind), pos_(first_byte), min_length_(min_length) {
        advance();
    }
    const std::optional<TextRun>& current() const noexcept { return current_; }
    void advance() {
        current_.reset();
        if (kind_ == TextRunKind::Ascii)
            next_ascii();
        else
            next_utf16();
    }

private:
    // The scans keep their position in a local: the byte loads could alias a member, which would
    // force a store and a reload on every byte.
    void next_ascii() {
        const std::uint8_t* bytes = data_.data();
        const std::size_t size = data_.size();
        std::size_t pos = pos_;
        while (pos < size) {
            while (pos < size && !is_ascii_printable(bytes[pos])) ++pos;
            const std::size_t start = pos;
            while (pos < size && is_ascii_printable(bytes[pos])) ++pos;
            if (pos > start && pos - start >= min_length_) {
                current_ = TextRun{data_, start, pos - start, TextRunKind::Ascii};
                break;
            }
        }
        pos_ = pos;
    }
    void next_utf16() {
        const std::uint8_t* bytes = data_.data();
        const std::size_t size = data_.size();
        auto unit_is_text = [bytes](std::size_t at) { return is_utf16_text_codepoint(bytes[at] | (bytes[at + 1] << 8)); };
        std::size_t pos = pos_;
        while (pos + 1 < size) {
            while (pos + 1 < size && !unit_is_text(pos)) pos += 2;
            const std::size_t start = pos;
            while (pos + 1 < size && unit_is_text(pos)) pos += 2;
            const std::size_t units = (pos - start) / 2;
            if (units > 0 && units >= min_length_) {
                current_ = TextRun{data_, start, units, TextRunKind::Utf16Le};
                break;
            }
        }
        pos_ = pos;
    }

    ByteView data_;
    TextRunKind kind_;
    std::size_t pos_;
    std::size_t min_length_;
    std::optional<TextRun> current_;
};

// The order of extract_strings: offset, then the encoding's name.
bool comes_before(const TextRun& a, const TextRun& b) noexcept {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.encoding() < b.encoding();
}

std::vector<StringHit> collect(ByteView data, TextRunKind kind, std::size_t first_byte, std::int64_t min_length) {
    std::vector<StringHit> hits;
    RunSource source(data, kind, first_byte, run_minimum(min_length));
    for (; source.current(); source.advance()) hits.push_back(source.current()->hit());
    return hits;
}

// --- The file-name pattern ---------------------------------------------------------------------
//
// A name character is an ASCII letter or digit, a space or one of _ . , ; # @ ! $ % & ' ( ) + - [ ] { }.
// A reference is either a path (an optional drive letter and colon, one or more names each
// followed by "\" or "/", then a name ending in ".KMP", ".KSF", ".KSC" or ".PCG", any case) or a
// bare such name. Among matches the leftmost start wins, a path before a bare name at one start,
// and every name is as long as it can be. Since "." is a name character, the extension that ends a
// match is the last one inside its name.

bool is_name_char(char c) noexcept {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ': case '_': case '.': case ',': case ';': case '#': case '@': case '!': case '$':
        case '%': case '&': case '\'': case '(': case ')': case '+': case '-': case '[': case ']':
        case '{': case '}':
            return true;
        default:
            return false;
    }
}
bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ".kmp", ".ksf", ".ksc" or ".pcg" (any case) at k.
bool extension_at(std::string_view text, std::size_t k) noexcept {
    if (k + 4 > text.size() || text[k] != '.') return false;
    const std::array<char, 3> e{ascii_lower(text[k + 1]), ascii_lower(text[k + 2]), ascii_lower(text[k + 3])};
    if (e[0] == 'p') return e[1] == 'c' && e[2] == 'g';
    if (e[0] != 'k') return false;
    return (e[1] == 'm' && e[2] == 'p') || (e[1] == 's' && (e[2] == 'f' || e[2] == 'c'));
}

class ReferenceMatcher {
public:
    explicit ReferenceMatcher(std::string_view text) : t_(text), n_(text.size()) {}

    std::vector<std::pair<std::size_t, std::size_t>> run() {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        std::size_t i = 0;
        while (i < n_) {
            if (!is_name_char(t_[i])) {
                ++i;
                continue;
            }
            const std::size_t a = i;
            const std::size_t e = run_end(a);
            if (e == a + 1 && drive_at(a)) {
                if (auto chain = chain_after_drive(a)) {
                    out.emplace_back(a, *chain->last_extension + 4);
                    i = resume(chain->end, *chain->last_extension + 4);
                } else {
                    i = e;
                }
                continue;
            }
            const Chain chain = walk_chain(e);
            if (chain.last_extension) {
                out.emplace_back(a, *chain.last_extension + 4);
                i = resume(chain.end, *chain.last_extension + 4);
            } else if (auto k = last_extension(a, e)) {
                out.emplace_back(a, *k + 4);
                i = resume(chain.end, *k + 4);
            } else {
                i = resume(chain.end, a + 1);
            }
        }
        return out;
    }

private:
    struct Chain {
        std::optional<std::size_t> last_extension;  // in the last name of the path that has one
        std::size_t end = 0;                         // end of the path's last name
    };

    std::size_t run_end(std::size_t from) const noexcept {
        while (from < n_ && is_name_char(t_[from])) ++from;
        return from;
    }
    // A drive letter at s: a letter directly followed by a colon.
    bool drive_at(std::size_t s) const noexcept { return s + 1 < n_ && is_ascii_letter(t_[s]) && t_[s + 1] == ':'; }
    // The last extension k in the name [from, to) with at least one character before it.
    std::optional<std::size_t> last_extension(std::size_t from, std::size_t to) const noexcept {
        if (to < from + 5) return std::nullopt;
        for (std::size_t k = to - 4;; --k) {
            if (extension_at(t_.substr(0, to), k)) return k;
            if (k == from + 1) break;
        }
        return std::nullopt;
    }
    // The names that follow a name ending at `e`, each after a separator.
    Chain walk_chain(std::size_t e) const noexcept {
        Chain chain;
        chain.end = e;
        std::size_t pos = e;
        while (pos < n_ && is_separator(t_[pos])) {
            std::size_t start = pos + 1;
            std::size_t end = run_end(start);
            if (end == start) break;
            if (auto k = last_extension(start, end)) chain.last_extension = k;
            chain.end = end;
            pos = end;
        }
        return chain;
    }
    // The path after a drive at s, when it ends in a name with an extension.
    std::optional<Chain> chain_after_drive(std::size_t s) const noexcept {
        std::size_t p = s + 2;
        std::size_t e = run_end(p);
        if (e == p) return std::nullopt;
        Chain chain = walk_chain(e);
        if (!chain.last_extension) return std::nullopt;
        return chain;
    }
    // Where the search goes on: nothing in [from, chain_end) can start a match but a drive
    // letter right before the colon that may end the path.
    std::size_t resume(std::size_t chain_end, std::size_t from) const noexcept {
        if (chain_end >= 1 && chain_end - 1 >= from && drive_at(chain_end - 1)) return chain_end - 1;
        return std::max(from, chain_end);
    }

    std::string_view t_;
    std::size_t n_;
};

// The names of a path from `p` to the end: at least two, each non-empty, the last ending in an
// extension with a character before it.
bool is_path_from(std::string_view text, std::size_t p) noexcept {
    std::size_t names = 0;
    std::size_t start = p;
    for (std::size_t i = p; i <= text.size(); ++i) {
        if (i < text.size() && is_name_char(text[i])) continue;
        if (i == start) return false;  // an empty name, or a character that is neither
        ++names;
        if (i == text.size()) break;
        if (!is_separator(text[i])) return false;
        start = i + 1;
    }
    if (names < 2) return false;
    std::size_t size = text.size();
    return size - start >= 5 && extension_at(text, size - 4);
}

std::string lower_extension_without_dot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    std::string_view tail = dot == std::string_view::npos ? name : name.substr(dot + 1);
    std::string out(tail);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Runs

char32_t TextRun::at(std::size_t i) const noexcept {
    if (kind == TextRunKind::Ascii) return data.data()[offset + i];
    std::size_t p = offset + 2 * i;
    return static_cast<char32_t>(data.data()[p] | (data.data()[p + 1] << 8));
}

std::string TextRun::text() const {
    if (kind == TextRunKind::Ascii) return std::string(data.sub(offset, length).as_chars());
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) utf8_append(out, at(i));
    return out;
}

StringHit TextRun::hit() const { return StringHit{static_cast<std::int64_t>(offset), text(), std::string(encoding())}; }

void scan_text_runs(ByteView data, std::int64_t min_length, const std::function<bool(const TextRun&)>& visit) {
    const std::size_t minimum = run_minimum(min_length);
    std::array<RunSource, 3> sources{RunSource(data, TextRunKind::Ascii, 0, minimum),
                                     RunSource(data, TextRunKind::Utf16Le, 0, minimum),
                                     RunSource(data, TextRunKind::Utf16Le, 1, minimum)};
    while (true) {
        RunSource* first = nullptr;
        for (RunSource& source : sources) {
            if (!source.current()) continue;
            if (!first || comes_before(*source.current(), *first->current())) first = &source;
        }
        if (!first) return;
        if (!visit(*first->current())) return;
        first->advance();
    }
}

std::vector<StringHit> extract_ascii_strings(ByteView data, std::int64_t min_length) {
    return collect(data, TextRunKind::Ascii, 0, min_length);
}

std::vector<StringHit> extract_utf16le_strings(ByteView data, std::int64_t min_length) {
    std::vector<StringHit> hits = collect(data, TextRunKind::Utf16Le, 0, min_length);
    std::vector<StringHit> odd = collect(data, TextRunKind::Utf16Le, 1, min_length);
    hits.insert(hits.end(), std::make_move_iterator(odd.begin()), std::make_move_iterator(odd.end()));
    return hits;
}

std::vector<StringHit> extract_strings(ByteView data, std::int64_t min_length) {
    std::vector<StringHit> hits;
    scan_text_runs(data, min_length, [&hits](const TextRun& run) {
        hits.push_back(run.hit());
        return true;
    });
    return hits;
}

// ---------------------------------------------------------------------------------------------
// File references

FileReferenceScan::FileReferenceScan(const std::optional<std::vector<std::string>>& extensions) {
    if (extensions)
        for (const std::string& entry : *extensions) {
            std::string_view trimmed = entry;
            while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
            wanted_.insert(lower_unicode(trimmed));
        }
    if (wanted_.empty()) wanted_ = {"kmp", "ksf", "ksc", "pcg"};
}

void FileReferenceScan::add(const StringHit& hit) {
    add_text(byte_text_detail::ascii_projection(hit.text), hit.offset, hit.encoding);
}

void FileReferenceScan::add(const TextRun& run) {
    const auto offset = static_cast<std::int64_t>(run.offset);
    if (run.kind == TextRunKind::Ascii) {
        add_text(run.data.sub(run.offset, run.length).as_chars(), offset, ASCII_ENCODING);
        return;
    }
    std::string projection(run.length, '\0');
    for (std::size_t i = 0; i < run.length; ++i) {
        char32_t c = run.at(i);
        if (c < 0x80) projection[i] = static_cast<char>(c);
    }
    add_text(projection, offset, UTF16LE_ENCODING);
}

void FileReferenceScan::add_text(std::string_view projection, std::int64_t offset, std::string_view encoding) {
    const std::int64_t width = encoding == UTF16LE_ENCODING ? 2 : 1;
    for (const auto& [start, end] : byte_text_detail::file_reference_matches(projection)) {
        std::string text(strip_ascii(projection.substr(start, end - start)));
        std::int64_t at = offset + static_cast<std::int64_t>(start) * width;
        for (auto& [candidate, candidate_offset] : byte_text_detail::reference_variants(text, at, encoding)) {
            if (!wanted_.contains(lower_extension_without_dot(candidate))) continue;
            std::string key_text = candidate;
            for (char& c : key_text) c = ascii_lower(c);
            if (!seen_.emplace(candidate_offset, std::string(encoding), std::move(key_text)).second) continue;
            references_.push_back(StringHit{candidate_offset, std::move(candidate), std::string(encoding)});
        }
    }
}

std::vector<StringHit> extract_file_references(const std::vector<StringHit>& hits,
                                               const std::optional<std::vector<std::string>>& extensions) {
    FileReferenceScan scan(extensions);
    for (const StringHit& hit : hits) scan.add(hit);
    return scan.take();
}

namespace byte_text_detail {

bool is_ascii_printable(int byte_value) noexcept { return byte_value >= 32 && byte_value <= 126; }

bool is_utf16_text_codepoint(int code_unit) noexcept {
    return code_unit >= 32 && code_unit <= 0xFFFD && !(code_unit >= 0xD800 && code_unit <= 0xDFFF);
}

std::vector<std::pair<std::string, std::int64_t>> reference_variants(std::string_view text, std::int64_t offset,
                                                                     std::string_view encoding) {
    std::vector<std::pair<std::string, std::int64_t>> out{{std::string(text), offset}};
    if (encoding != UTF16LE_ENCODING || text.size() < 3) return out;
    // Texts here are ASCII (every character of a match is), so characters are bytes.
    if (text[0] != text[1] || text[0] == '\\' || text[0] == '/' || text[0] == '.') return out;
    if (is_file_reference(text.substr(1))) out.emplace_back(std::string(text.substr(1)), offset + 2);
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> file_reference_matches(std::string_view projection) {
    return ReferenceMatcher(projection).run();
}

bool is_file_reference(std::string_view text) noexcept {
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':' && is_path_from(text, 2)) return true;
    if (is_path_from(text, 0)) return true;
    if (text.size() < 5 || !extension_at(text, text.size() - 4)) return false;
    return std::all_of(text.begin(), text.end(), is_name_char);
}

std::string ascii_projection(std::string_view utf8_text) {
    std::string out;
    out.reserve(utf8_text.size());
    std::size_t pos = 0;
    while (pos < utf8_text.size()) {
        char32_t c = utf8_next(utf8_text, pos);
        out.push_back(c < 0x80 ? static_cast<char>(c) : '\0');
    }
    return out;
}

}  // namespace byte_text_detail

}  // namespace quorvex

std::size_t std::hash<quorvex::StringHit>::operator()(const quorvex::StringHit& hit) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(hit.offset);
    seed ^= std::hash<std::string>{}(hit.text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= std::hash<std::string>{}(hit.encoding) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
