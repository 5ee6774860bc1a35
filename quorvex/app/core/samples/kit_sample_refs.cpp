#include "core/samples/kit_sample_refs.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <functional>
#include <memory>
#include <unistd.h>
#include <tuple>

#include "core/objects/object_carrying.hpp"
#include "core/samples/set_file_looks.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/folder/looks_below.hpp"
#include "files/staging/check_reads.hpp"
#include "files/identity/file_answers.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/byte_text.hpp"
#include "utils/text_format.hpp"
#include "utils/text_encoding.hpp"

namespace quorvex::kit_sample_refs {

std::vector<KitLayer> kit_layers(ByteView record) {
    std::vector<KitLayer> layers;
    for (std::size_t key = 0; key < KIT_KEYS; ++key) {
        for (std::size_t layer = 0; layer < LAYERS; ++layer) {
            std::size_t at = KEY_AT + key * KEY_SIZE + layer * LAYER_SIZE;
            if (at + NUMBER_AT + 2 > record.size()) continue;
            if (record.u8(at) != 1) continue;
            KitLayer out;
            out.at = at;
            for (std::size_t i = 0; i < 16; ++i) out.field[i] = record.u8(at + FIELD_AT + i);
            out.number = record.u16_le(at + NUMBER_AT);
            layers.push_back(out);
        }
    }
    return layers;
}

std::set<std::uint16_t> own_sample_numbers(ByteView record, const std::set<Field>& own_fields) {
    std::set<std::uint16_t> numbers;
    for (const KitLayer& layer : kit_layers(record))
        if (own_fields.count(layer.field) != 0) numbers.insert(layer.number);
    return numbers;
}

std::size_t relocate_kit_layers(std::span<std::uint8_t> record, const std::set<Field>& own_fields,
                                const FinalNumber& final_number) {
    // The layers as they were before the first change, so a rewrite never changes which are visited.
    const std::vector<KitLayer> layers = kit_layers(ByteView(record.data(), record.size()));
    std::size_t count = 0;
    for (const KitLayer& layer : layers) {
        if (own_fields.count(layer.field) == 0) continue;
        std::optional<std::int64_t> number = final_number(layer.number);
        if (!number) continue;
        if (*number < 0 || *number > 0xFFFF)
            throw ValueError("Sample number " + group_thousands(*number) +
                             " does not fit a Drum Kit layer (0 to 65,535).");
        std::copy(SAMPLING_FIELD.begin(), SAMPLING_FIELD.end(), record.begin() + layer.at + FIELD_AT);
        record[layer.at + FIELD_AT + SAMPLING_FIELD.size()] = 0;
        record[layer.at + NUMBER_AT] = static_cast<std::uint8_t>(*number & 0xFF);
        record[layer.at + NUMBER_AT + 1] = static_cast<std::uint8_t>(*number >> 8);
        ++count;
    }
    return count;
}

namespace {

// The Drum Kit table of the most recent .PCG bytes. Keyed by the buffer (address and size) and
// the file the inventory describes, never by the contents, so a lookup costs no hashing; holding
// one entry lets a file's table go as soon as another file is looked at.
struct KitTable {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::string path;
    std::int64_t file_size = 0;
    std::size_t chunk_count = 0;
    std::vector<waveseq_steps::NumberedRecord> offsets;

    bool serves(const PcgInventory& inventory, ByteView bytes) const {
        return data == bytes.data() && size == bytes.size() && path == inventory.path &&
               file_size == inventory.size && chunk_count == inventory.chunks.size();
    }
};

std::unique_ptr<KitTable>& kit_table() {
    static std::unique_ptr<KitTable> table;
    return table;
}

}  // namespace

std::optional<Bytes> kit_record_at(const PcgInventory& inventory, ByteView data, std::int64_t position) {
    std::unique_ptr<KitTable>& table = kit_table();
    if (!table || !table->serves(inventory, data)) {
        // A failure here keeps the table that was there.
        std::vector<waveseq_steps::NumberedRecord> offsets = object_carrying::kit_offsets(inventory, data);
        table = std::make_unique<KitTable>(KitTable{data.data(), data.size(), inventory.path, inventory.size,
                                                    inventory.chunks.size(), std::move(offsets)});
    }
    return kit_record_from(table->offsets, data, position);
}

std::optional<Bytes> kit_record_from(const std::vector<waveseq_steps::NumberedRecord>& offsets, ByteView data,
                                     std::int64_t position) {
    if (position < 0 || static_cast<std::size_t>(position) >= offsets.size()) return std::nullopt;
    const waveseq_steps::NumberedRecord& entry = offsets[static_cast<std::size_t>(position)];
    if (entry.size == 0) return std::nullopt;
    return object_carrying::real(data, entry.offset, entry.size);
}

std::optional<ByteView> find_chunk(ByteView data, std::string_view tag) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t at = text.find(tag);
    if (at == std::string_view::npos || data.size() - at < 8) return std::nullopt;
    std::uint32_t length = data.u32_be(at + 4);
    std::size_t start = at + 8;
    std::size_t take = std::min<std::size_t>(length, data.size() - start);
    return data.sub(start, take);
}

namespace {

// The SNO1 number in a .KSF's first bytes (only the first KSF_HEAD_BYTES are looked at).
std::optional<std::uint32_t> sample_number_in(ByteView head) {
    std::optional<ByteView> payload = find_chunk(head.sub(0, KSF_HEAD_BYTES), "SNO1");
    if (!payload || payload->size() < 4) return std::nullopt;
    return payload->u32_be(0);
}

}  // namespace

std::optional<std::uint32_t> ksf_sample_number(const std::filesystem::path& path, const SetRef& set) {
    std::optional<Bytes> head =
        unless_set_file_fault([&] { return read_set_file_head(set, path, SetFileKind::Ksf, KSF_HEAD_BYTES); });
    if (!head) return std::nullopt;
    return sample_number_in(ByteView(*head));
}

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Sha1 {
public:
    Sha1() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), sha1_method(), nullptr) != 1) throw std::bad_alloc();
    }
    void update(const std::uint8_t* data, std::size_t size) {
        EVP_DigestUpdate(context_.get(), data, size);
        fed_ += size;
    }
    std::uint64_t fed() const noexcept { return fed_; }
    std::string hex() {
        std::uint8_t digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_.get(), digest, &size);
        return hex_text(ByteView(digest, size));
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context_;
    std::uint64_t fed_ = 0;
};

// The audio is found in this much of the file's start, so the audio itself is read once, a
// block at a time, for the digest; a file whose SMD1 header lies further on is read whole.
constexpr std::size_t SCAN_BYTES = 64u << 10;
constexpr std::size_t DIGEST_BLOCK_BYTES = 1u << 20;
constexpr int MAX_ALIAS_STEPS = 4;

// A .KSF opened for its digest, and the path its faults name.
struct OpenedKsf {
    UniqueFd fd;
    std::filesystem::path shown;
};
// Opens the file of `name` beside the .KSF being digested (an alias stub's target).
using OpenBeside = std::function<OpenedKsf(const std::string& name)>;

// At most the first `limit` bytes of the open file, fewer where it ends first.
Bytes head_of(const OpenedKsf& file, std::size_t limit) {
    return read_held_range(file.fd, 0, limit, std::numeric_limits<std::uint64_t>::max(), file.shown);
}

// SHA-1 of up to `length` bytes of the open file from `offset`, fewer where the file ends first;
// none when no byte lies there.
std::optional<std::string> span_digest(const OpenedKsf& file, std::uint64_t offset, std::uint64_t length) {
    Sha1 sha;
    std::vector<std::uint8_t> block(DIGEST_BLOCK_BYTES);
    while (sha.fed() < length) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - sha.fed(), block.size()));
        const std::size_t got = read_held_at(file.fd, offset + sha.fed(), block.data(), want, file.shown);
        if (got == 0) break;
        sha.update(block.data(), got);
    }
    if (sha.fed() == 0) return std::nullopt;
    return sha.hex();
}

std::optional<std::string> memory_digest(ByteView payload) {
    if (payload.empty()) return std::nullopt;
    Sha1 sha;
    sha.update(payload.data(), payload.size());
    return sha.hex();
}

// The name an alias stub's SMF1 chunk gives (Latin-1, up to the first NUL, trimmed); "" for none.
std::string alias_name(ByteView head) {
    std::optional<ByteView> payload = find_chunk(head.sub(0, KSF_HEAD_BYTES), "SMF1");
    if (!payload || payload->empty()) return {};
    std::size_t size = 0;
    while (size < payload->size() && payload->u8(size) != 0) ++size;
    return strip_unicode(decode_latin1(payload->sub(0, size)));
}

// The audio digest of the open .KSF `file`, whose first SCAN_BYTES (or all of it) are `head`: every
// byte read from that one descriptor, an alias stub's target opened by `open_beside`. `guard`
// turns a read that fails the way the caller allows into none.
template <typename Guard>
std::optional<std::string> audio_digest_of(const OpenedKsf& file, ByteView head, int depth,
                                           const OpenBeside& open_beside, const Guard& guard) {
    if (depth < MAX_ALIAS_STEPS) {
        std::string name = alias_name(head);
        if (!name.empty()) {
            // The target lies beside the stub: a name that leads anywhere else is not followed.
            if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
                throw ValueError("Alias sample " + quoted_clipped(file.shown.filename().string()) + " names " +
                                 quoted_clipped(name) + ", which is not the name of a file beside it.");
            const std::optional<OpenedKsf> target = guard([&] { return open_beside(name); });
            if (!target) return std::nullopt;
            const std::optional<Bytes> target_head = guard([&] { return head_of(*target, SCAN_BYTES); });
            if (!target_head) return std::nullopt;
            return audio_digest_of(*target, ByteView(*target_head), depth + 1, open_beside, guard);
        }
    }
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    std::size_t at = text.find("SMD1");
    if (at != std::string_view::npos && head.size() - at >= 8)
        return guard([&] { return span_digest(file, at + 8, head.u32_be(at + 4)); }).value_or(std::nullopt);
    if (head.size() < SCAN_BYTES) return std::nullopt;
    std::optional<Bytes> whole = guard([&] { return read_whole(file.fd, KSF_MAX_BYTES, file.shown); });
    if (!whole) return std::nullopt;
    std::optional<ByteView> payload = find_chunk(ByteView(*whole), "SMD1");
    if (!payload) return std::nullopt;
    return memory_digest(*payload);
}

// The faults a set's file may fail with are none; others pass.
const auto as_set_file = [](auto&& read) { return unless_set_file_fault(read); };

}  // namespace

std::optional<std::string> ksf_audio_digest(const std::filesystem::path& path, int depth, const SetRef& set) {
    const std::optional<OpenedKsf> file =
        as_set_file([&] { return OpenedKsf{open_set_file(set_ref_for(set, path), path, set_file_cap(SetFileKind::Ksf)), path}; });
    if (!file) return std::nullopt;
    const std::optional<Bytes> head = as_set_file([&] { return head_of(*file, SCAN_BYTES); });
    if (!head) return std::nullopt;
    const OpenBeside beside = [&](const std::string& name) {
        const std::filesystem::path target = path.parent_path() / name;
        return OpenedKsf{open_set_file(set_ref_for(set, target), target, set_file_cap(SetFileKind::Ksf)), target};
    };
    return audio_digest_of(*file, ByteView(*head), depth, beside, as_set_file);
}

std::map<std::string, std::uint32_t> shipped_sample_numbers(const Dir& folder, const std::filesystem::path& sample_root) {
    std::map<std::string, std::uint32_t> numbers;
    // Only what the held folder holds is read: no link followed and no mount crossed on the way,
    // each file opened once for its number and its audio. A file that cannot be read carries
    // nothing; the computer's own faults pass on.
    std::optional<std::optional<Dir>> root = unless_unreadable([&] { return folder.folder_if_there(sample_root); });
    if (!root || !*root) return numbers;
    const auto as_readable = [](auto&& read) { return unless_unreadable(read); };
    struct Shipped {
        std::filesystem::path path;
        std::uint32_t number;
        std::string digest;
    };
    std::vector<Shipped> shipped;
    const std::string pattern = any_case("*.KSF");
    HeldWalk walk(**root, (*root)->shown().string());
    while (HeldWalkStep* step = walk.next()) {
        const Dir& here = step->folder;
        const OpenBeside beside = [&](const std::string& name) {
            return OpenedKsf{here.open_regular(name, KSF_MAX_BYTES), here.shown_for(name)};
        };
        for (const std::string& name : step->filenames) {
            if (!fnmatch_case(name, pattern)) continue;
            const std::optional<OpenedKsf> file = as_readable([&] { return beside(name); });
            if (!file) continue;
            const std::optional<Bytes> head = as_readable([&] { return head_of(*file, SCAN_BYTES); });
            if (!head) continue;
            const std::optional<std::uint32_t> number = sample_number_in(ByteView(*head));
            if (!number) continue;
            std::optional<std::string> digest = audio_digest_of(*file, ByteView(*head), 0, beside, as_readable);
            if (digest) shipped.push_back({file->shown, *number, std::move(*digest)});
        }
    }
    // The first file in path order wins.
    std::sort(shipped.begin(), shipped.end(), [](const Shipped& a, const Shipped& b) { return a.path < b.path; });
    for (Shipped& one : shipped) numbers.emplace(std::move(one.digest), one.number);
    return numbers;
}

DonorSamples::DonorSamples(const std::vector<std::string>& ksf_paths, const SetRef& set) {
    std::vector<std::filesystem::path> sorted(ksf_paths.begin(), ksf_paths.end());
    // Component by component, each compared as case-sensitive text.
    std::sort(sorted.begin(), sorted.end());
    for (const std::filesystem::path& path : sorted) {
        paths_.push_back(path.string());
        read_as_.emplace_back();
        const std::optional<OpenedSetFile> file = open_set_file_with_identity(set_ref_for(set, path), path, SetFileKind::Ksf);
        if (!file) continue;
        read_as_.back() = file->identity;
        // A file written within a tick of the disk's coarse times could be written again unseen.
        if (!file_has_settled(file->identity)) settled_ = false;
        std::optional<Bytes> head =
            unless_set_file_fault([&] { return read_open_file_head(file->fd, KSF_HEAD_BYTES, path); });
        std::optional<std::uint32_t> number = head ? sample_number_in(ByteView(*head)) : std::nullopt;
        if (number) by_number_.emplace(*number, path.string());
    }
}

namespace {

// The identity of the regular file `path` of `set` now, looked at once a request (none: no file).
std::optional<FileIdentity> identity_now(const SetRef& set, const std::filesystem::path& path) {
    const std::optional<struct stat> now =
        unless_set_file_fault([&] { return look_at_regular_set_file_once(set_ref_for(set, path), path); }).value_or(std::nullopt);
    if (!now) return std::nullopt;
    return identity_of(*now);
}

}  // namespace

bool DonorSamples::answer_stands(std::int64_t number, const SetRef& set) const {
    if (number < 0 || number > 0xFFFFFFFFLL) return true;
    const auto answer = by_number_.find(static_cast<std::uint32_t>(number));
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        const std::filesystem::path path(paths_[i]);
        const std::optional<FileIdentity> now = identity_now(set, path);
        if (now == read_as_[i]) continue;
        if (answer != by_number_.end() && answer->second == paths_[i]) return false;
        // Changed since: its number now decides whether it takes this one.
        if (!now) continue;
        const std::optional<OpenedSetFile> file = open_set_file_with_identity(set_ref_for(set, path), path, SetFileKind::Ksf);
        if (!file) continue;
        const std::optional<Bytes> head =
            unless_set_file_fault([&] { return read_open_file_head(file->fd, KSF_HEAD_BYTES, path); });
        if (head && sample_number_in(ByteView(*head)) == static_cast<std::uint32_t>(number)) return false;
    }
    return true;
}

bool DonorSamples::stands(const SetRef& set) const {
    for (std::size_t i = 0; i < paths_.size(); ++i)
        if (identity_now(set, std::filesystem::path(paths_[i])) != read_as_[i]) return false;
    return true;
}

std::optional<std::string> DonorSamples::ksf(std::int64_t number) const {
    if (number < 0 || number > 0xFFFFFFFFLL) return std::nullopt;
    auto it = by_number_.find(static_cast<std::uint32_t>(number));
    if (it == by_number_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvex::kit_sample_refs
