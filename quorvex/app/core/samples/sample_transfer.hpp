// sample_transfer: how the samples of a donor set's Programs, Combinations and Set List slots
// would travel into the new set, and how many sample bytes each would bring.
//
// Both answers are asked for every row of a browse page, so the set-wide work (reading the .PCG,
// finding the UserBank uuid, sizing the user multisamples) is done once when the classifier or the
// estimator is built and each row only cuts its record from the bytes in memory. A .PCG that
// cannot be read makes every answer "unknown" rather than a guess that looks like a fact.
//
// The same classes are given to the sounds placed into the new set: the state report classifies
// every placed sound on each redraw, so one TransferCache serves a whole request (each source
// .PCG is looked at once and only the records asked for are read; the per-set facts are gathered
// once per set). A placed sound's sample bytes come from the sizes recorded at import, keyed by
// resolved_key so that paths differing only in letter case or by dot parts count once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "files/identity/hashing.hpp"

namespace quorvex {

struct PcgInventory;
class BankDirectory;

// The class of a Combination whose record is missing or whose timbres play no Program.
inline constexpr std::string_view TRANSFER_COMBI = "combi";
// The class and size shown for an object whose .PCG cannot be read.
inline constexpr std::string_view TRANSFER_UNKNOWN = "unknown";

// Reference type codes of an addressed object (the Set List slot codes).
inline constexpr std::int64_t REF_COMBINATION = 0;
inline constexpr std::int64_t REF_PROGRAM = 1;

// "combi" for no class at all, else "builtin" over "ships" over "rom" (any other text is "rom").
std::string_view rollup_combi_transfer_class(const std::vector<std::string_view>& program_classes);

// True when a .KMP whose stem ends in "000" has a same-named folder beside it holding a .KSF.
bool ms0_has_samples(const DonorRecord& donor);

// The uuid of the first UserBank .KSC of the set that names one, in record order.
std::optional<std::string> first_userbank_uuid(const DonorRecord& donor);

// The record of slot `patch` of the bank of that kind and device id, cut from `data`; none when
// the bank or slot is missing.
std::optional<ByteView> object_record(const PcgInventory& inventory, ByteView data, std::string_view kind,
                                      std::int64_t dev_bank, std::int64_t patch);

// The whole .PCG, read once for a request's classifier, estimator and details, as a file of `set`
// (none: by its path); null when it cannot be read.
using PcgBytes = std::shared_ptr<const Bytes>;
PcgBytes read_pcg_bytes(const std::string& pcg_path, const SetRef& set = {});

class SampleTransferClassifier {
public:
    // Null `data` (an unreadable .PCG) leaves every answer "unknown".
    SampleTransferClassifier(const DonorRecord& donor, std::shared_ptr<const PcgInventory> inventory, PcgBytes data,
                             std::string_view target_device);
    // "ships", "builtin", "rom", "combi", or "unknown" when the .PCG could not be read.
    std::string_view classify(std::int64_t ref_type, std::int64_t dev_bank, std::int64_t patch) const;
    std::string_view program_class(std::int64_t dev_bank, std::int64_t patch) const;
    bool readable() const noexcept { return data_ != nullptr; }

private:
    std::shared_ptr<const PcgInventory> inventory_;
    PcgBytes data_;
    std::optional<std::string> uuid_;
    bool ms0_has_samples_ = false;
    std::vector<std::string> library_ids_;
    std::set<int> factory_exs_;
};

// Per user multisample number: its .KMP's size and the sample files it plays (one alias step
// followed), with every sample file's size. Files are identified by their recorded path.
struct MultisampleAudio {
    std::map<std::int64_t, std::int64_t> kmp_size;
    std::map<std::int64_t, std::set<std::string>> ms_files;
    std::map<std::string, std::int64_t> file_size;
};
MultisampleAudio multisample_audio(const DonorRecord& donor, const BankDirectory& index);

class SampleBytesEstimator {
public:
    SampleBytesEstimator(const DonorRecord& donor, std::shared_ptr<const PcgInventory> inventory, PcgBytes data);
    // The sample bytes the object would bring, each file once; none when the .PCG could not be read.
    std::optional<std::int64_t> estimate(std::int64_t ref_type, std::int64_t dev_bank, std::int64_t patch) const;

private:
    std::set<std::int64_t> program_indices(std::int64_t dev_bank, std::int64_t patch) const;
    std::int64_t footprint(const std::set<std::int64_t>& indices) const;

    std::shared_ptr<const PcgInventory> inventory_;
    PcgBytes data_;
    std::optional<std::string> uuid_;
    MultisampleAudio audio_;
    std::map<std::int64_t, std::int64_t> ms_audio_;
};

// ---- Sounds placed into the new set ------------------------------------------------------------

// The path made absolute with its dot parts folded, lower-cased, from its text alone (nothing on
// the disk is looked at); the lower-cased text itself when it cannot be made absolute.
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
    // (path, file identity) -> record offset -> record bytes.
    std::map<std::pair<std::string, FileIdentity>, std::map<std::int64_t, Bytes>> records;
    std::map<std::string, std::optional<std::string>> userbank_uuid;          // donor id -> uuid
    std::map<std::pair<std::string, std::string>, BadgeExtras> badge_extras;  // (donor id, device)
    std::map<std::string, std::string> resolved_keys;                         // raw path -> resolved_key
};

// The transfer class of a placed sound: "rom", "ships", "builtin" or "combi". A source .PCG that
// is missing or cannot be read gives "rom" (a Combination "combi"); faults of the decoders pass
// through.
std::string_view placement_transfer_class(const Project& project, const PatchSelection& patch, TransferCache& cache);

}  // namespace quorvex
