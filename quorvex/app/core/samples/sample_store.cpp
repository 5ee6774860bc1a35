// Replacement samples built from the user's WAV files and kept by the digest of their bytes.
#include <cerrno>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/pcg/korg_strings.hpp"
#include "core/samples/ksf_output.hpp"
#include "core/samples/sample_editing.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {

namespace {

// A kept .KSF holds at most the 16-bit mono form of the largest WAV file read, plus its chunks.
constexpr std::uint64_t STORE_MAX_FILE_BYTES = 2 * MAX_WAV_BYTES + (1U << 20);

// Takes off spaces alone, not tabs or other blanks. Text made of spaces gives an empty string, as
// `start` reaches `end`.
std::string store_trim_spaces(std::string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    return std::string(text.substr(start, end - start));
}

// The first `count` characters of UTF-8 text (a cleaned name is ASCII, so these are bytes).
std::string store_first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    std::size_t seen = 0;
    while (at < text.size() && seen < count) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length of the character: 0x41 takes one byte, 0xC3 two, 0xE2
        // three, 0xF0 four. The text must be valid UTF-8, since the bytes that follow are not
        // looked at.
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++seen;
    }
    // A last character cut short can carry `at` past the end, hence the bound.
    return std::string(text.substr(0, std::min(at, text.size())));
}

// The store folder `name` in the held folder `parent`, made 0700; a link in its place is refused,
// never followed.
Dir store_folder(const Dir& parent, const std::string& name) {
    const fs::path shown = parent.shown_for(name);
    try {
        // Making the folder comes first and an existing one is the expected failure, so that no
        // gap lies between a look and the making. Errors other than EEXIST pass on.
        return parent.make_folder(name, 0700);
    } catch (const FileError& fault) {
        if (fault.error_number() != EEXIST) throw;
    }
    const std::optional<struct stat> found = parent.entry(name);
    // The entry was there when the making failed but is gone now.
    if (!found) throw_os_error(ENOENT, shown.string());
    if (S_ISLNK(found->st_mode) || !S_ISDIR(found->st_mode))
        throw PermissionError("The folder for new samples is not a plain folder: " + shown.string());
    return parent.folder(name);
}

// A file that cannot be read, is refused, or whose bytes no longer have the wanted digest counts
// as not kept. Faults of other kinds, such as running out of memory, are passed on.
std::optional<Bytes> kept_or_none(const std::function<Bytes()>& read, std::string_view wanted) {
    try {
        Bytes data = read();
        if (sha256_hex(data) != wanted) return std::nullopt;
        return data;
    } catch (const std::exception& fault) {
        if (is_os_error(fault) || dynamic_cast<const FileRefusal*>(&fault) != nullptr) return std::nullopt;
        throw;
    }
}

}  // namespace

Replacement build_replacement(const fs::path& wav, std::int64_t number, bool loop) {
    return build_replacement(wav, wav_input::read_wav(wav), number, loop);
}

// `wav` gives just the name here; the audio comes in already read, so a caller holding it needs no
// second read.
Replacement build_replacement(const fs::path& wav, wav_input::WavAudio audio, std::int64_t number, bool loop) {
    // The cut comes before the trim, because it can leave a space at the end: with a limit of 5,
    // "Deep Pad" becomes "Deep " and then "Deep".
    std::string name = store_trim_spaces(store_first_chars(clean_name(wav.stem().string()), MAX_NAME));
    if (name.empty()) name = NEW_SAMPLE_NAME;
    std::optional<KsfLoop> span;
    // The loop's end is the index of the last sample, so 48000 samples give 0 to 47999. It has to
    // be taken before the samples are moved into build_ksf_pcm16.
    if (loop) span = KsfLoop{0, static_cast<std::int64_t>(audio.samples.size()) - 1};
    Replacement out;
    out.data = build_ksf_pcm16(name, std::move(audio.samples), audio.rate, span, number);
    out.name = std::move(name);
    return out;
}

// Exactly 64 hexadecimal digits, in either case.
bool is_digest(std::string_view digest) {
    if (digest.size() != 64) return false;
    for (char c : digest) {
        const char low = ascii_lower(c);
        if (!((low >= '0' && low <= '9') || (low >= 'a' && low <= 'f'))) return false;
    }
    return true;
}

// The digest is put in lower case, so that one sample has one file name however its digest was
// spelt. Nothing is checked here: read_kept tests the text with is_digest first, and keep passes a
// digest it has just worked out.
fs::path store_path(const fs::path& folder, std::string_view digest) {
    return folder / (ascii_lower(digest) + ".KSF");
}

std::string keep(const Dir& parent, const std::string& name, ByteView data) {
    const std::string digest = sha256_hex(data);
    // The folder is checked before anything in it is trusted, the kept file included.
    const Dir folder = store_folder(parent, name);
    // Reading checks the bytes against the digest as well, so a damaged file does not count as
    // kept and is written again below.
    if (read_kept(folder, digest)) return digest;
    // With an empty folder store_path gives the bare file name, which is then taken below the held
    // folder.
    write_whole(folder, store_path({}, digest), data, {.mode = 0600});
    return digest;
}

std::string keep(const fs::path& folder, ByteView data) {
    // The folder above opened once, here (made where missing), and everything below it through it.
    const fs::path whole = fs::absolute(folder).lexically_normal();
    return keep(open_named_folder(whole.parent_path(), {.make = true}), whole.filename().string(), data);
}

std::optional<Bytes> read_kept(const Dir& folder, std::string_view digest) {
    if (!is_digest(digest)) return std::nullopt;
    // The file's name and the digest comparison both use the lower-case form, so a digest in
    // capitals finds the same sample.
    const std::string wanted = ascii_lower(digest);
    return kept_or_none([&] { return folder.read(store_path({}, wanted), STORE_MAX_FILE_BYTES); }, wanted);
}

std::optional<Bytes> read_kept(const fs::path& folder, std::string_view digest) {
    if (!is_digest(digest)) return std::nullopt;
    const std::string wanted = ascii_lower(digest);
    // The folder is opened inside the callback, so that a missing folder answers none just as a
    // missing file does.
    return kept_or_none([&] { return open_named_folder(folder).read(store_path({}, wanted), STORE_MAX_FILE_BYTES); },
                        wanted);
}

// The reader asks the staged samples first and the folder second. The staged map is copied once
// and shared, so copies of the reader do not copy the sample bytes. Its keys must be lower-case
// digests, as the lookup uses that form. The folder is opened by its path at each read that
// reaches it.
StoreReader make_store_reader(const fs::path& folder, const std::optional<StagedMap>& staged) {
    auto held = std::make_shared<const StagedMap>(staged ? *staged : StagedMap{});
    return [folder, held](std::string_view digest) -> std::optional<Bytes> {
        const std::string key = ascii_lower(digest);
        auto found = held->find(key);
        if (found != held->end()) return found->second;
        return read_kept(folder, key);
    };
}

// Like the overload above, but the reader holds the opened folder for as long as it lives.
// `folder` must not be null, as a digest that is not staged dereferences it.
StoreReader make_store_reader(std::shared_ptr<const Dir> folder, const std::optional<StagedMap>& staged) {
    auto held = std::make_shared<const StagedMap>(staged ? *staged : StagedMap{});
    return [folder = std::move(folder), held](std::string_view digest) -> std::optional<Bytes> {
        const std::string key = ascii_lower(digest);
        auto found = held->find(key);
        if (found != held->end()) return found->second;
        return read_kept(*folder, key);
    };
}

}  // namespace quorvex::sample_editing
