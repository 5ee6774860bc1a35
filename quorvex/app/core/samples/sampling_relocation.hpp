// sampling_relocation: renumbers an exported set's carried sounds onto the multisamples it ships.
//
// An exported set ships its own user multisamples as Sampling Mode multisamples: its root .KSC
// lists .KMP files, each carrying the number the keyboard loads it under. Programs carried from
// donor sets still name their donors' user sample banks. relocate_to_sampling_mode rewrites, in
// the output .PCG, the oscillator zones and EXi zones of every reachable Program and the steps of
// the Wave Sequences they play into Sampling Mode references to shipped numbers; what the set does
// not ship is counted, pointed back at the donor's bank or switched off, the bank checksums are
// fixed and a RelocationReport says what happened. Around it: the shipped and ambiguous numbers,
// the reachable Programs, the bank ids of a merge plan's base, the Provenance of carried Programs
// and shipped multisamples, and the package identity isolation that gives an exported package's
// scripts the package's own user-bank id. The .PCG and the scripts are replaced through temporary
// files and renames, so a failure leaves them as they were. The package builder calls these; the
// set-object carrier, the pattern pruning and the silent-layer checks use single operations.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/carry_plan.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

struct Project;

// ---------------------------------------------------------------------------------------------
// Donor bookkeeping

// One file the package builder copies into the package.
struct CopyOperation {
    std::string source_path;               // the donor's file
    std::string destination_relative_path; // its path inside the package
    std::string donor_record_id;           // the donor set
};

// The package builder's copy plan.
struct ExportCopyPlan {
    std::vector<CopyOperation> copy_operations;
};

// The package builder's merge of the donors' user sample banks.
struct SampleConsolidation {
    std::vector<std::pair<std::string, std::string>> donor_id_by_pcg;  // donor .PCG -> donor id, in order
    std::map<std::string, std::string> uuid_by_pcg;                    // donor .PCG -> its user-bank id
    std::map<std::string, std::string> file_renames;                   // file name -> name in the package
    std::map<std::string, std::string> bank2_file_renames;
};

// The provenance of an exported set (`pcg_path`, its .KMP files in the folder `sample_folder` of
// the held `package`, each read beneath it with no link followed). Absent inputs count as empty;
// `extra_renames` maps a lower-cased file name to a further name. `pcg_path` is read as a file of
// `pcg_set` (none: of no set, the engine's own copy). Writes nothing.
Provenance build_provenance(const std::filesystem::path& pcg_path, const Dir& package,
                            const std::filesystem::path& sample_folder, const Project* project,
                            const PcgMergePlan* merge_plan, const ExportCopyPlan* export_plan,
                            const SampleConsolidation* consolidation,
                            const std::map<std::string, std::string>* extra_renames = nullptr,
                            const SetRef& pcg_set = {});

// ---------------------------------------------------------------------------------------------
// Shipped numbers

// The multisample number of a .KMP: the 4 bytes, big-endian, that begin 8 bytes after the first
// "MNO1" anywhere in the file; absent when the file cannot be read, holds no "MNO1" or ends first.
// The file is read as a file of `set` (none: by its path).
std::optional<std::uint32_t> kmp_number(const std::filesystem::path& path, const SetRef& set = {});
// The same from a .KMP's bytes.
std::optional<std::uint32_t> kmp_number_in(ByteView data);
// The same for `relative` below the held `folder`, opened beneath it with no link followed; and for
// a file opened so (`shown` naming it). The computer's own faults (out of open files or memory, a
// failing disk) pass on.
std::optional<std::uint32_t> kmp_number(const Dir& folder, const std::filesystem::path& relative);
std::optional<std::uint32_t> kmp_number_of(UniqueFd fd, const std::filesystem::path& shown);
// The number and the multisample's own name ("" when it carries none) of a .KMP opened so.
struct KmpNumberAndName {
    std::optional<std::uint32_t> number;
    std::string name;
};
KmpNumberAndName kmp_number_and_name_of(UniqueFd fd, const std::filesystem::path& shown);

struct ShippedNumbers {
    std::set<std::int64_t> shipped;     // never 0, never ambiguous
    std::vector<std::int64_t> ambiguous;  // carried by two or more different .KMP names, ascending
};

// The numbers of the .KMP files that the script `root_ksc` of the held `package` lists
// ("#>User.a.b.<name>" lines and plain lines), each name looked up in its folder `sample_folder`.
// A name that would lead outside that folder is passed over; an unreadable script gives nothing.
// Every file is opened beneath the folder's descriptor with no link followed and no mount crossed,
// and read once. The computer's own faults (out of open files or memory, a failing disk) pass on.
ShippedNumbers shipped_sampling_numbers(const Dir& package, const std::filesystem::path& root_ksc,
                                        const std::filesystem::path& sample_folder);
// The same over the .KMP names a script would list, before it is written.
ShippedNumbers shipped_sampling_numbers(const std::vector<std::string>& names, const Dir& package,
                                        const std::filesystem::path& sample_folder);
// The .KMP names a script's lines give ("#>User.a.b.<name>" lines and plain lines; "" for others).
std::vector<std::string> script_kmp_names(ByteView script);
// The script `relative` below the held `folder`, read beneath it with no link followed and under
// the rule of a set's scripts: none when it cannot be read or is damaged (a line longer than
// KSC_LINE_MAX_BYTES, more than KSC_MAX_LINES lines); the computer's own faults pass on.
std::optional<Bytes> read_package_script(const Dir& folder, const std::filesystem::path& relative);

// ---------------------------------------------------------------------------------------------
// Reachable Programs

inline constexpr std::array<std::string_view, 4> CARRIED_STATUSES{"in_place", "duplicate_reused", "transplanted",
                                                                  "bank_transplanted"};

// A Program or Combination the output set carries: kind, device bank id of its target, slot.
struct PlacedObject {
    std::string object_type;
    std::int64_t device_bank_id = 0;
    std::int64_t slot_index = 0;
    auto operator<=>(const PlacedObject&) const = default;
};

// The carried Programs and Combinations of a merge plan; empty for a null plan.
std::set<PlacedObject> placed_objects(const PcgMergePlan* merge_plan);

// The Programs that the set's Set List slots, the Combinations they or `placed` name, `placed`
// Programs and (with `drum_tracks`) their Drum Tracks reach. `include_idle` false looks only at
// the playing timbres of a Combination. The .PCG `pcg_path` of `set` (none: of no set); one that
// cannot be read is the file fault.
std::set<ProgramSlotPair> reachable_program_slots(const SetRef& set, const std::filesystem::path& pcg_path,
                                                  const std::set<PlacedObject>& placed = {}, bool include_idle = true,
                                                  bool drum_tracks = true);
// The same over an inventory and the file bytes already read.
std::set<ProgramSlotPair> reachable_program_slots(const PcgInventory& inventory, ByteView data,
                                                  const std::set<PlacedObject>& placed = {}, bool include_idle = true,
                                                  bool drum_tracks = true);

// ---------------------------------------------------------------------------------------------
// Record rewriters: each edits one record in place, never changing its length.

using DonorIds = std::set<std::string>;
using FileDonors = std::map<std::int64_t, std::set<std::string>>;

// What relocate_program_blob may use besides the record and the shipped numbers; a null or
// absent member is not given.
struct ProgramBlobInputs {
    const std::set<MultisampleField>* own_fields = nullptr;  // null: every non-Korg, non-empty field
    const DonorIds* program_donors = nullptr;
    const FileDonors* file_donors = nullptr;
    std::optional<std::string> donor_bank;                 // the single donor's user-bank id
    std::vector<std::int64_t>* returned = nullptr;         // numbers of zones pointed back
    std::optional<std::int64_t> zero_to;                   // stands in for number 0
    const std::set<std::int64_t>* placeholders = nullptr;
    std::vector<std::int64_t>* switched_off = nullptr;     // numbers of zones switched off
    const std::set<std::int64_t>* donor_numbers = nullptr;
    // The single donor's number -> the number the export ships it under; own-bank zones it lists
    // are renumbered (Sampling Mode zones are not: they may already be relocated).
    const std::map<std::int64_t, std::int64_t>* number_map = nullptr;
    // The same map for Sampling Mode zones, given only where none of them can be one an earlier
    // pass relocated.
    const std::map<std::int64_t, std::int64_t>* sampling_map = nullptr;
};

struct ZoneRelocation {
    std::int64_t relocated = 0;
    std::int64_t left = 0;
    std::vector<std::int64_t> left_numbers;  // zone order, repeats kept
    bool operator==(const ZoneRelocation&) const = default;
};

// Rewrites the 16 oscillator zones of an HD-1 Program record. ValueError (the Program writer's
// size message) for a record that is neither 4,954 nor 4,960 bytes, before anything changes.
ZoneRelocation relocate_program_blob(std::span<std::uint8_t> blob, const std::set<std::int64_t>& shipped,
                                     const ProgramBlobInputs& inputs = {});

struct ExiRelocation {
    std::int64_t relocated = 0;
    std::vector<std::int64_t> left_numbers;  // each zone's own number, before any mapping
    std::int64_t switched_off = 0;  // left Sampling Mode zones whose number ships only from another set
    bool operator==(const ExiRelocation&) const = default;
};

// Renumbers the playing EXi PCM zones whose field is in `bank_fields` or is LITERAL_FIELD.
// `remap_sampling` false keeps `number_map` off zones that already hold LITERAL_FIELD, as the
// pass does: a later pass over the same set must not renumber what an earlier one relocated.
ExiRelocation relocate_exi_zones(std::span<std::uint8_t> blob, const std::set<std::int64_t>& shipped,
                                 const std::set<MultisampleField>& bank_fields,
                                 const std::map<std::int64_t, std::int64_t>* number_map = nullptr,
                                 const DonorIds* program_donors = nullptr, const FileDonors* file_donors = nullptr,
                                 bool remap_sampling = true);

// Rewrites the steps of one Wave Sequence record that name a bank of `own_fields`; a step whose
// number `number_map` lists is renumbered to its entry.
ZoneRelocation relocate_waveseq_steps(std::span<std::uint8_t> record, const std::set<std::int64_t>& shipped,
                                      const std::set<MultisampleField>& own_fields,
                                      const FileDonors* file_donors = nullptr, const DonorIds* owners = nullptr,
                                      std::optional<std::int64_t> zero_to = std::nullopt,
                                      const std::map<std::int64_t, std::int64_t>* number_map = nullptr);

// The donors whose recorded bank is `own_bank_id` (letter case ignored); absent when there is no
// provenance or it records no donor banks.
std::optional<DonorIds> wave_sequence_owners(const Provenance* provenance,
                                             std::optional<std::string_view> own_bank_id);

// ---------------------------------------------------------------------------------------------
// The pass

inline constexpr std::size_t MAX_UNSHIPPED_EXAMPLES = 12;

// What one relocation pass did.
struct RelocationReport {
    std::int64_t programs_seen = 0;
    std::int64_t programs_relocated = 0;
    std::int64_t zones_relocated = 0;               // multisample and EXi zones
    std::int64_t zones_left_unshipped = 0;
    std::int64_t zones_returned_to_donor_bank = 0;
    std::int64_t placeholder_layers_off = 0;
    std::vector<std::int64_t> ambiguous_numbers;
    std::vector<std::string> unshipped_examples;    // at most 12, "<sound>: MS [n, ...]"
    std::map<std::string, std::set<std::int64_t>> unshipped_programs;  // directly played only; not in JSON
    std::int64_t wave_sequences_relocated = 0;
    std::int64_t steps_relocated = 0;
    std::int64_t steps_left_unshipped = 0;
    std::int64_t exi_zones_relocated = 0;
    std::int64_t exi_zones_left = 0;

    // The 13 keys "programsSeen" ... "exiZonesLeft", in field order.
    Json to_json() const;
};

struct SamplingRelocationInputs {
    std::optional<std::string> own_bank_id;  // absent: the root .KSC's "uuid:" declaration
    const Provenance* provenance = nullptr;
    std::optional<std::int64_t> zero_to;
    std::set<PlacedObject> placed;
    // Renumbers the Sampling Mode zones of single-set Programs through their set's number map
    // too; only for the first pass over a set.
    bool renumber_sampling_zones = false;
};

// Rewrites the output .PCG `pcg` below the held folder `package_dir` so that its reachable sounds
// play the multisamples the set ships (`root_ksc`, names under the folder `sample_folder`), each
// read through its descriptor. The file is written once, with fixed checksums, and only when
// something changed: to `write` (a package's staging writer), else replacing the file through the
// folder held (a temporary file and a rename); any fault leaves it as it was.
RelocationReport relocate_to_sampling_mode(const Dir& package_dir, const std::filesystem::path& pcg,
                                           const std::filesystem::path& root_ksc,
                                           const std::filesystem::path& sample_folder,
                                           const SamplingRelocationInputs& inputs,
                                           const std::function<void(ByteView)>& write = {});
// The same on a .PCG held in memory (`pcg`, named `shown` in words), the script and the samples
// read below `package_dir`: `pcg` is rewritten in place, with fixed checksums, and `changed` says
// whether it was. A package's .PCG is so relocated before its one write onto the drive.
RelocationReport relocate_to_sampling_mode(const Dir& package_dir, Bytes& pcg, const std::string& shown,
                                           const std::filesystem::path& root_ksc,
                                           const std::filesystem::path& sample_folder,
                                           const SamplingRelocationInputs& inputs, bool& changed);

// ---------------------------------------------------------------------------------------------
// Package identity

// Every user-bank id declared after "uuid:" (the marker in lower case, the 8-4-4-4-12 hexadecimal
// id in either case) in a script's bytes, as written, left to right, without overlaps.
std::vector<std::string> declared_bank_ids(ByteView script);

// The user-bank ids (lower case) that the .KSC scripts directly in the held package folder declare
// after "uuid:", its scripts listed and read through its descriptor.
std::set<std::string> bank_ids_in_package(const Dir& package_dir);

struct IdentityIsolationStats {
    std::int64_t ksc_lines = 0;       // occurrences replaced
    std::int64_t pcg_references = 0;  // always 0: no .PCG is rewritten
    std::int64_t files = 0;           // scripts written back
    std::int64_t ids_moved = 0;       // distinct donor ids replaced

    // "kscLines", "pcgReferences", "files", "idsMoved".
    Json to_json() const;
};

// Replaces every occurrence (letter case ignored) of the donor ids in the held package folder's
// scripts with `package_id` in lower case, its scripts listed, read, staged and renamed through its
// descriptor. All changed scripts are staged first and then renamed into place: a failure leaves
// every script as it was. `flush` false leaves them to the folder's owner to flush (a staging
// folder).
IdentityIsolationStats isolate_package_identity(const Dir& package_dir, const std::vector<std::string>& donor_ids,
                                                std::string_view package_id, bool flush = true);

// Renumbers, through `numbers`, the multisample zones of one Program record that play Sampling
// Mode or a bank of `bank_fields`; the count of zones changed. The record keeps its length.
std::int64_t renumber_program_zones(std::span<std::uint8_t> blob, const std::set<MultisampleField>& bank_fields,
                                    const std::map<std::int64_t, std::int64_t>& numbers);

// Test hook: called with each script path before its new bytes are staged; a fault it throws
// stands for a failed write.
std::function<void(const std::filesystem::path&)>& identity_write_probe();

}  // namespace quorvex
