// sample_transfer: how a placed sound's samples travel into the new set, and how many bytes they
// weigh.
//
// The transfer class of a placed sound is "rom" (only the keyboard's own samples), "ships" (its
// set's own samples travel with it), "builtin" (it plays an EXs library or User Sample Bank that
// its set does not hold) or "combi" (a Combination whose class cannot be told). The state report
// classifies every placed sound on each redraw, so one TransferCache serves a whole request: each
// source .PCG is looked at once and only the records asked for are read, and the per-set facts
// (User Sample Bank uuid, multisample 000, loaded libraries) are gathered once per set.
//
// Sizes come from the sizes recorded at import, keyed by resolved_key so that paths differing
// only in letter case or by links count once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "utils/byte_view.hpp"

namespace quorvex {

struct DonorRecord;
struct PatchSelection;
struct Project;

inline constexpr std::string_view TRANSFER_COMBI = "combi";

// "combi" for no classes; else "builtin" over "ships" over "rom".
std::string_view rollup_combi_transfer_class(const std::vector<std::string_view>& program_classes);

// True when a .KMP of the set whose stem ends in "000" has a same-named folder holding a .KSF.
bool ms0_has_samples(const DonorRecord& donor);

// The path made absolute with links and dot parts resolved (as far as it exists), lower-cased;
// the lower-cased text itself when resolving fails.
std::string resolved_key(std::string_view raw);

// Resolved file key -> size in bytes.
using SizeMap = std::unordered_map<std::string, std::int64_t>;

// The bytes of the sound's required files, each resolved file once; a file the map lacks counts 0.
std::int64_t patch_sample_bytes(const PatchSelection& patch, const SizeMap& sizes);

// What one request has learnt while classifying placed sounds; dropped with the request.
struct TransferCache {
    struct BadgeExtras {
        bool ms0_has_samples = false;
        std::set<int> factory_exs;
        std::vector<std::string> library_ids;
    };
    // (path, size, mtime ns) -> record offset -> record bytes.
    std::map<std::tuple<std::string, std::uint64_t, std::int64_t>, std::map<std::int64_t, Bytes>> records;
    std::map<std::string, std::optional<std::string>> userbank_uuid;  // donor id -> uuid
    std::map<std::pair<std::string, std::string>, BadgeExtras> badge_extras;  // (donor id, device)
    std::map<std::string, std::string> resolved_keys;  // raw path -> resolved_key
};

// The transfer class of a placed sound. A source .PCG that is missing or cannot be read gives
// "rom" (a Combination "combi"); faults of the decoders pass through.
std::string_view placement_transfer_class(const Project& project, const PatchSelection& patch, TransferCache& cache);

}  // namespace quorvex
