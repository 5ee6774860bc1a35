// The byte-level rewrites of a set's .KMP files and UserBank script for an edited copy.
#include <string>
#include <vector>

#include "core/samples/kmp_output.hpp"
#include "core/samples/ksf_output.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex::sample_editing {

namespace {

// Code points as Latin-1 bytes, "?" for the others.
std::string kmpfiles_latin1(std::string_view text, std::size_t max_chars, bool pad) {
    // max_chars counts characters, not UTF-8 bytes: "é" is two bytes in and one byte out. count
    // never passes max_chars, so the padding length cannot wrap.
    std::string out;
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size() && count < max_chars; ++count) {
        const char32_t cp = utf8_next(text, pos);
        out += cp <= 0xFF ? static_cast<char>(static_cast<unsigned char>(cp)) : '?';
    }
    if (pad) out.append(max_chars - count, ' ');
    return out;
}

}  // namespace

// Walks the chunks from the start: four bytes of id, a big-endian length, then the body. A length
// that runs past the end just ends the walk with false, where rename_kmp throws.
bool has_chunk(ByteView data, std::string_view chunk_id) {
    std::uint64_t at = 0;
    while (at + 8 <= data.size()) {
        const auto pos = static_cast<std::size_t>(at);
        if (data.sub(pos, 4).as_chars() == chunk_id) return true;
        const std::uint32_t length = data.u32_be(pos + 4);
        // Odd bodies are followed by a pad byte: a length of 5 moves on by 8 + 5 + 1 = 14. The sum
        // is kept in 64 bits so that a huge length cannot wrap round to an earlier chunk.
        at += 8 + static_cast<std::uint64_t>(length) + (length & 1U);
    }
    return false;
}

// Writes the names over the old ones in a copy, so no chunk moves or changes length and the input
// stays as it was even on a throw.
Bytes rename_kmp(ByteView data, std::string_view name) {
    Bytes out = data.to_bytes();
    const Bytes short_field = text_field(short_name(name), SHORT_NAME_SIZE);
    const Bytes long_field = text_field(name, NAME_SIZE);
    bool wrote_short = false;
    std::uint64_t at = 0;
    while (at + 8 <= out.size()) {
        const auto pos = static_cast<std::size_t>(at);
        const ByteView view(out);
        const std::string_view id = view.sub(pos, 4).as_chars();
        const std::uint32_t length = view.u32_be(pos + 4);
        const std::uint64_t body = at + 8;
        // Checked before the body is touched, since the copies below write straight into it.
        if (body + length > out.size()) throw TidyError(std::string(KMP_UNREADABLE_MESSAGE));
        // The short name is the start of this body, which may be longer; the bytes after it stay.
        if (id == "MSP1" && length >= SHORT_NAME_SIZE) {
            std::copy(short_field.begin(), short_field.end(), out.begin() + static_cast<std::ptrdiff_t>(body));
            wrote_short = true;
        } else if (id == "NAME" && length == NAME_SIZE) {
            std::copy(long_field.begin(), long_field.end(), out.begin() + static_cast<std::ptrdiff_t>(body));
        }
        at = body + length + (length & 1U);
    }
    // The long name is optional, but a file without a short name to replace is refused rather than
    // returned unchanged.
    if (!wrote_short) throw TidyError(std::string(KMP_UNREADABLE_MESSAGE));
    return out;
}

// Builds a new file under the same index with a single zone entry that plays ksf_name. Of the old
// data, only whether it has a long name matters.
Bytes placeholder_kmp(ByteView data, std::int64_t index, std::string_view ksf_name) {
    std::string file = kmpfiles_latin1(ksf_name, KSF_NAME_SIZE, false);
    if (file.size() > KSF_NAME_SIZE) file.resize(KSF_NAME_SIZE);
    // The name field has a fixed width, so shorter names are filled with NUL.
    file.resize(KSF_NAME_SIZE, '\0');
    Bytes rlp1{60, 127, 0, 0, 64, 0};
    rlp1.insert(rlp1.end(), file.begin(), file.end());
    // The quick look at the front finds the usual case; the chunk walk finds a NAME further back.
    const bool long_name = data.sub(0, 64).as_chars().find("NAME") != std::string_view::npos || has_chunk(data, "NAME");
    KmpEncodeFields fields;
    fields.short_name = text_field(DELETED_NAME, SHORT_NAME_SIZE);
    fields.attr = 0;
    fields.index = index;
    if (long_name) {
        fields.name = text_field(DELETED_NAME, NAME_SIZE);
        fields.rlp3 = Bytes(6, 0);
    }
    fields.rlp1 = std::move(rlp1);
    fields.rlp2 = Bytes(4, 0);
    return encode_kmp(fields);
}

// Replaces only the labels of the wanted multisample links and copies every other line byte for
// byte. Without a uuid, links of any bank match.
std::string userbank_labels(std::string_view data, const std::optional<std::string>& uuid,
                            const std::map<std::int64_t, std::string>& labels) {
    if (labels.empty()) return std::string(data);
    const KscText script = parse_ksc_text(data);
    const std::optional<std::string> wanted = uuid ? std::optional<std::string>(ascii_lower(*uuid)) : std::nullopt;
    std::string out;
    out.reserve(data.size() + 64);
    for (const KscLine& line : script.lines) {
        const std::string_view content = line.content();
        // The last two tests make sure the line really ends in the name's bytes, as the cut below
        // relies on it.
        const bool relabel = line.kind == ksc::UUID_LINK && line.sample_type == "MS" && line.index &&
                             labels.count(*line.index) != 0 && (!wanted || line.uuid.value_or("") == *wanted) &&
                             content.size() >= line.name_bytes.size() &&
                             content.substr(content.size() - line.name_bytes.size()) == line.name_bytes;
        if (!relabel) {
            out += line.raw;
            continue;
        }
        out += content.substr(0, content.size() - line.name_bytes.size());
        out += kmpfiles_latin1(labels.at(*line.index), MAX_NAME, true);
        // What follows the content in the raw line, such as its line end, is put back unchanged.
        out += std::string_view(line.raw).substr(content.size());
    }
    return out;
}

}  // namespace quorvex::sample_editing
