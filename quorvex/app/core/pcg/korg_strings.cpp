/*
 * Folds UTF-8 text to printable ASCII and cuts it to the sizes its callers ask for. In korg_ascii,
 * replace_extra spells out the characters of a table, nfkd splits the rest into base letters and
 * marks, and a byte filter drops what is still not ASCII. korg_bytes and keyboard_name build on
 * that result, while clean_name folds nothing and marks each character it cannot keep.
 */
#include "core/pcg/korg_strings.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <utility>

#include "core/pcg/sbk1_refs.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {
namespace {

// Characters that NFKD keeps as they are, spelled out before normalising.
constexpr std::pair<char32_t, std::string_view> EXTRA[] = {
    {0x0131, "i"},  {0x00DF, "ss"}, {0x00E6, "ae"}, {0x00C6, "AE"}, {0x00F8, "o"},  {0x00D8, "O"},
    {0x0111, "d"},  {0x0110, "D"},  {0x0142, "l"},  {0x0141, "L"},  {0x0153, "oe"}, {0x0152, "OE"},
    {0x00FE, "th"}, {0x00DE, "Th"}, {0x00F0, "d"},  {0x00D0, "D"},  {0x2018, "'"},  {0x2019, "'"},
    {0x201C, "\""}, {0x201D, "\""}, {0x2013, "-"},  {0x2014, "-"},  {0x2026, "..."}, {0x00A0, " "},
};

std::string replace_extra(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t code_point = utf8_next(text, pos);
        bool replaced = false;
        for (const auto& [from, to] : EXTRA) {
            if (from == code_point) {
                out += to;
                replaced = true;
                break;
            }
        }
        // The source bytes are copied as they stand, so a character not in the table reaches nfkd
        // unchanged.
        if (!replaced) out.append(text.substr(start, pos - start));
    }
    return out;
}

// Splits "é" into "e" and a combining accent, whose bytes korg_ascii then drops. The normalizer
// belongs to ICU and must not be deleted.
std::string nfkd(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) throw RuntimeError(std::string("NFKD normaliser unavailable: ") + u_errorName(status));
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString result = normalizer->normalize(source, status);
    if (U_FAILURE(status)) throw RuntimeError(std::string("NFKD normalisation failed: ") + u_errorName(status));
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace

std::string korg_ascii(std::string_view text, bool multiline) {
    if (text.empty()) return {};
    std::string source(text);
    // CR LF and a lone CR each become one LF: "a\r\nb\rc" gives "a\nb\nc". Without multiline, CR
    // LF ends as two spaces.
    if (multiline && source.find('\r') != std::string::npos) {
        std::string joined;
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r') {
                joined += '\n';
                if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
            } else {
                joined += source[i];
            }
        }
        source = std::move(joined);
    }
    // The table must come first: NFKD leaves "ß" whole and the filter would drop it, whereas
    // "Straße" now gives "Strasse".
    std::string normalised = nfkd(replace_extra(source));
    std::string out;
    out.reserve(normalised.size());
    for (char c : normalised) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 126) {
            out += c;
        } else if (c == '\t' || c == '\r' || c == '\n') {
            out += multiline ? c : ' ';
        }
        // Everything else (combining marks, controls, DEL, other scripts) is dropped. Bytes of
        // multi-byte UTF-8 sequences are all >= 0x80 and so never pass.
    }
    return out;
}

// The cut follows the folding, so size counts output bytes ("Æ" takes two). Shorter text is not
// padded.
Bytes korg_bytes(std::string_view text, std::size_t size, bool multiline) {
    std::string folded = korg_ascii(text, multiline);
    if (folded.size() > size) folded.resize(size);
    return Bytes(folded.begin(), folded.end());
}

// One underscore stands for each code point, not each byte, and only trailing spaces go: "Café "
// gives "Caf_".
std::string clean_name(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = utf8_next(text, pos);
        out += (cp >= 0x20 && cp <= 0x7E) ? static_cast<char>(cp) : '_';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string keyboard_name(std::initializer_list<std::optional<std::string_view>> candidates) {
    for (const std::optional<std::string_view>& candidate : candidates) {
        if (!candidate || candidate->empty()) continue;
        // A candidate with nothing left after folding, such as one wholly in another script, gives
        // way to the next. Stripping before the cut keeps leading spaces from using up the length.
        std::string name(strip_ascii(korg_ascii(*candidate)));
        if (name.size() > SBK1_SLOT_NAME_SIZE) name.resize(SBK1_SLOT_NAME_SIZE);
        if (!name.empty()) return name;
    }
    return {};
}

}  // namespace quorvex
