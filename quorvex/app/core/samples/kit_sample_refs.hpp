// kit_sample_refs: the samples a Drum Kit's layers play, and a set's .KSF files by sample number
// and by audio.
//
// A Drum Kit record holds 128 keys of 8 layers; a layer that is on names a sample by a 16-byte
// bank field and a 16-bit little-endian sample number. The set's own samples are those whose
// field is one of the set's own bank fields (or the Sampling Mode field); a kit carried into
// another set has those layers moved to Sampling Mode numbers. Sample files are found through the
// SNO1 chunk every .KSF carries near its start, and told apart by a SHA-1 of their audio chunk,
// alias stubs followed to the file that holds the audio.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/objects/waveseq_steps.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "parsers/set_files.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::kit_sample_refs {

using Field = std::array<std::uint8_t, 16>;

inline constexpr std::size_t KIT_KEYS = 128;
inline constexpr std::size_t KEY_AT = 24;
inline constexpr std::size_t KEY_SIZE = 300;
inline constexpr std::size_t LAYERS = 8;
inline constexpr std::size_t LAYER_SIZE = 34;
inline constexpr std::size_t FIELD_AT = 1;
inline constexpr std::size_t NUMBER_AT = 18;
inline constexpr Field SAMPLING_FIELD{'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 2};
// SNO1 and SMF1 are looked for in this many leading bytes of a .KSF.
inline constexpr std::size_t KSF_HEAD_BYTES = 4096;

struct KitLayer {
    std::size_t at = 0;
    Field field{};
    std::uint16_t number = 0;
    bool operator==(const KitLayer&) const = default;
};

// The layers that are on (state byte 1) and whose number fits in the record, in record order.
std::vector<KitLayer> kit_layers(ByteView record);
// Distinct sample numbers of the layers whose field is one of `own_fields`.
std::set<std::uint16_t> own_sample_numbers(ByteView record, const std::set<Field>& own_fields);
// Rewrites, in place, every layer whose field is one of `own_fields` and for whose number
// `final_number` gives a new one: the Sampling Mode field, byte 17 zero, the new number. The
// layers are those of the record as it was before any change. Returns how many were rewritten.
// A new number outside 0..65535 is a ValueError; layers rewritten before it stay rewritten.
using FinalNumber = std::function<std::optional<std::int64_t>(std::uint16_t old_number)>;
std::size_t relocate_kit_layers(std::span<std::uint8_t> record, const std::set<Field>& own_fields,
                                const FinalNumber& final_number);

// The Drum Kit record at `position` of the file's Drum Kit table; none out of range or for a
// position no record holds. The table of the most recent .PCG bytes (the same buffer, of the
// same size) is kept, so looking up many kits of one file walks its chunks once.
std::optional<Bytes> kit_record_at(const PcgInventory& inventory, ByteView data, std::int64_t position);
// The same from a Drum Kit table already made (a caller looking up many kits of one file).
std::optional<Bytes> kit_record_from(const std::vector<waveseq_steps::NumberedRecord>& offsets, ByteView data,
                                     std::int64_t position);

// The payload of the first chunk with that tag anywhere in the bytes (cut short at their end);
// none when the tag is missing or its header does not fit.
std::optional<ByteView> find_chunk(ByteView data, std::string_view tag);
// The SNO1 number of a .KSF from its first 4096 bytes, read as a file of `set` (none: by its path);
// none when it has none or cannot be read.
std::optional<std::uint32_t> ksf_sample_number(const std::filesystem::path& path, const SetRef& set = {});

// SHA-1 of the SMD1 payload as 40 lower-case hex digits, following an SMF1 alias stub (sought in
// the first 4096 bytes) to the file it names beside it, at most 4 steps; none when the file or a
// target cannot be read or there is no audio. A stub naming a path rather than a file name is a
// ValueError. The files are read as files of `set` (none: by their paths).
std::optional<std::string> ksf_audio_digest(const std::filesystem::path& path, int depth = 0, const SetRef& set = {});

// Audio digest -> the sample number of the first file (in path order) below `sample_root` of the
// held `folder` that carries both, read through that folder's descriptor; empty when
// `sample_root` is not a folder there.
std::map<std::string, std::uint32_t> shipped_sample_numbers(const Dir& folder, const std::filesystem::path& sample_root);

// A set's .KSF files by sample number, read once when made; of several files with one number,
// the one whose path sorts first wins.
class DonorSamples {
public:
    // Each file read as a file of `set` (none: by its path).
    explicit DonorSamples(const std::vector<std::string>& ksf_paths, const SetRef& set = {});
    std::optional<std::string> ksf(std::int64_t number) const;
    const std::map<std::uint32_t, std::string>& by_number() const noexcept { return by_number_; }
    // Whether the answer for `number` stands: the file that gave it is as it was read (looked at
    // beneath the folder held for `set` now, against the identity fstat gave the descriptor its
    // head came from), and no file that changed since carries that number now (its head read
    // again). True when no file answered it and none takes it now.
    bool answer_stands(std::int64_t number, const SetRef& set) const;
    // Whether every file stands as it was read (one that could not be read still cannot): each file
    // looked at once while the request holding the set's folder lasts, so a request that asks for
    // many numbers looks at the set's samples once.
    bool stands(const SetRef& set) const;
    // The paths read, sorted; whether every file read had settled, so the numbers may be kept.
    const std::vector<std::string>& paths() const noexcept { return paths_; }
    bool settled() const noexcept { return settled_; }

private:
    std::map<std::uint32_t, std::string> by_number_;
    std::vector<std::string> paths_;
    std::vector<std::optional<FileIdentity>> read_as_;  // per path: the identity read (none: unread)
    bool settled_ = true;
};

}  // namespace quorvex::kit_sample_refs
