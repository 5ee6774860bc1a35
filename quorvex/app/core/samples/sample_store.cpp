// Replacement samples built from the user's WAV files and kept by the digest of their bytes.
#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/pcg/korg_strings.hpp"
#include "core/samples/ksf_output.hpp"
#include "core/samples/sample_editing.hpp"
#include "utils/dir_held.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/hashing.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_editing {

namespace {

// A kept .KSF holds at most the 16-bit mono form of the largest WAV file read, plus its chunks.
constexpr std::uint64_t STORE_MAX_FILE_BYTES = 2 * MAX_WAV_BYTES + (1U << 20);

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
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++seen;
    }
    return std::string(text.substr(0, std::min(at, text.size())));
}

// The store folder, made 0700 with its parents; a link in its place is refused, never followed.
void store_make_folder(const fs::path& folder) {
    // Through the data folder held since the start, no link followed on the way.
    if (!folder.parent_path().empty()) make_folders(folder.parent_path());
    const HeldName held = held_name_of(folder);
    try {
        (void)held.dir.make_folder(held.name, 0700);
    } catch (const FileError& fault) {
        if (fault.error_number() != EEXIST) throw;
    }
    const std::optional<struct stat> found = held.dir.entry(held.name);
    if (!found) throw_os_error(ENOENT, folder.string());
    const struct stat& info = *found;
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
        throw PermissionError("The folder for new samples is not a plain folder: " + folder.string());
}

}  // namespace

Replacement build_replacement(const fs::path& wav, std::int64_t number, bool loop) {
    wav_input::WavAudio audio = wav_input::read_wav(wav);
    std::string name = store_trim_spaces(store_first_chars(clean_name(wav.stem().string()), MAX_NAME));
    if (name.empty()) name = NEW_SAMPLE_NAME;
    std::optional<KsfLoop> span;
    if (loop) span = KsfLoop{0, static_cast<std::int64_t>(audio.samples.size()) - 1};
    Replacement out;
    out.data = build_ksf_pcm16(name, std::move(audio.samples), audio.rate, span, number);
    out.name = std::move(name);
    return out;
}

bool is_digest(std::string_view digest) {
    if (digest.size() != 64) return false;
    for (char c : digest) {
        const char low = ascii_lower(c);
        if (!((low >= '0' && low <= '9') || (low >= 'a' && low <= 'f'))) return false;
    }
    return true;
}

fs::path store_path(const fs::path& folder, std::string_view digest) {
    return folder / (ascii_lower(digest) + ".KSF");
}

std::string keep(const fs::path& folder, ByteView data) {
    const std::string digest = sha256_hex(data);
    const fs::path target = store_path(folder, digest);
    // The folder is checked before anything in it is trusted, the kept file included.
    store_make_folder(folder);
    if (read_kept(folder, digest)) return digest;
    write_file_atomic(target, data);
    return digest;
}

std::optional<Bytes> read_kept(const fs::path& folder, std::string_view digest) {
    if (!is_digest(digest)) return std::nullopt;
    const std::string wanted = ascii_lower(digest);
    try {
        Bytes data = read_regular_file(store_path(folder, wanted), STORE_MAX_FILE_BYTES);
        if (sha256_hex(data) != wanted) return std::nullopt;
        return data;
    } catch (const std::exception& fault) {
        if (is_os_error(fault) || dynamic_cast<const FileRefusal*>(&fault) != nullptr) return std::nullopt;
        throw;
    }
}

StoreReader make_store_reader(const fs::path& folder, const std::optional<StagedMap>& staged) {
    auto held = std::make_shared<const StagedMap>(staged ? *staged : StagedMap{});
    return [folder, held](std::string_view digest) -> std::optional<Bytes> {
        const std::string key = ascii_lower(digest);
        auto found = held->find(key);
        if (found != held->end()) return found->second;
        return read_kept(folder, key);
    };
}

}  // namespace quorvex::sample_editing
