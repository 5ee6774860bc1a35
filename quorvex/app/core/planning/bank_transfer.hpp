// bank_transfer: whole donor banks carried over filler banks of the new set.
//
// A donor bank that travels whole replaces a filler bank (every slot an Init placeholder) of the
// base .PCG: its chunk is copied byte for byte, retagged for the device bank id it gets, its
// Combination timbres and Drum Tracks repointed to Program banks that moved, DUDERU internal
// multisamples renumbered for a NAUTILUS, its checksum recomputed, and the lengths of PRG1 / CMB1
// and PCG1 corrected by the size difference. Nothing else in the file moves but the bytes after
// the replaced bank; no value is ever cut to fit its field (that is a BankTransplantError). The
// merge planner reads the filler-bank test; the export applies planned transplants; a single
// transplant can also go from file to file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/merge_plan_records.hpp"
#include "core/objects/slot_condition.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {
struct PcgBankMap;
struct PcgInventory;
}  // namespace quorvex

namespace quorvex::bank_transfer {

// ---------------------------------------------------------------------------------------------
// Filler banks

// The object names of an Init placeholder, compared whole and case-sensitively.
inline const std::set<std::string, std::less<>>& filler_names() {
    static const std::set<std::string, std::less<>> names{"", "Init Program", "Init EXi Program", "Init Combination",
                                                          "Init Combi"};
    return names;
}

// Slot states by (object type, bank label, slot index); absent means "test the names".
using SlotStates = std::shared_ptr<const slot_occupancy::BankOccupancy>;

// With states: every slot is "free" (a slot the states lack is not). Without: every slot name
// is a placeholder name. A bank without slots is a filler bank.
bool is_filler_bank(const PcgBankMap& bank, const slot_occupancy::BankOccupancy* states = nullptr);
// The slot states of the inventory's file, or null when it has no path, is no regular file, or
// cannot be read or judged.
SlotStates inventory_slot_conditions(const PcgInventory& inventory);
// Filler banks of the type in inventory order; states worked out from the file when not given.
std::vector<const PcgBankMap*> filler_banks(const PcgInventory& inventory, std::string_view object_type,
                                            const slot_occupancy::BankOccupancy* states = nullptr);
// Device bank ids of the banks of the type that hold content (-1 included as it stands).
std::set<std::int64_t> used_device_bank_ids(const PcgInventory& inventory, std::string_view object_type,
                                            const slot_occupancy::BankOccupancy* states = nullptr);
// Ascending ids of the filler banks of the type within 0..max_device_bank_id.
std::vector<std::int64_t> free_user_device_bank_ids(const PcgInventory& inventory, std::string_view object_type,
                                                    std::int64_t max_device_bank_id = 31);

// ---------------------------------------------------------------------------------------------
// Combination timbres

inline constexpr std::int64_t DUDERU_COMBI_OBJECT_SIZE = 7810;

// Repoints the Program bank byte of every timbre of every DUDERU Combination of a bank chunk
// image through `devid_map`; other record sizes are left alone. Stops at the first record that
// does not fit. Returns how many bytes changed. ValueError, nothing changed, when the map sends a
// bank byte it would touch to a value outside 0..255.
std::int64_t remap_combi_bank_program_refs(std::span<std::uint8_t> chunk, std::int64_t object_size,
                                           std::int64_t header_count, const DevidMap* devid_map);

// ---------------------------------------------------------------------------------------------
// Bank transplant

inline constexpr std::size_t CHUNK_OVERHEAD = 12;

// A transplant refused; the message says what and where, and reaches the user as it stands.
class BankTransplantError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
    const char* type_name() const noexcept override { return "BankTransplantError"; }
    FaultFamilyKind family() const noexcept override { return FaultFamilyKind::Value; }
};

struct BankTransplantResult {
    std::string source_pcg;                  // the donor's name as given
    std::int64_t source_device_bank_id = 0;
    std::int64_t target_device_bank_id = 0;
    std::string replaced_bank_label;
    std::int64_t object_size = 0;
    std::int64_t size_delta = 0;             // bytes the base grew by (negative: shrank)
    bool checksum_fixed = true;
    std::string detail;                      // one line for the report
    std::int64_t unmapped_samples = 0;       // internal-sample references the renumbering had no match for
    std::vector<std::int64_t> unmapped_slots;  // the slots of the bank whose sounds play one of them
    std::string told;                        // what the user is told of it, in their words; "" for nothing

    // camelCase keys in field order.
    Json to_json() const;
};

struct TransplantOptions {
    std::string source_pcg_name;             // "" names the source "donor"
    const DevidMap* program_devid_map = nullptr;
    bool remap_duderu_ms = false;
};

// Puts `donor_bank` (a bank map of `donor_bytes`) over the filler bank `target_bank` of
// `base_bytes` (whose inventory is `base_inventory`), as device bank `target_device_bank_id`.
// `base_bytes` is replaced only as the last step; a refusal leaves it as it was.
BankTransplantResult transplant_bank(Bytes& base_bytes, const PcgInventory& base_inventory, ByteView donor_bytes,
                                     const PcgBankMap& donor_bank, const PcgBankMap& target_bank,
                                     std::int64_t target_device_bank_id, const TransplantOptions& options = {});

// ---------------------------------------------------------------------------------------------
// Planned transplants

struct BankTransplantWriteResult {
    bool applied = false;
    std::vector<BankTransplantResult> results;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;         // at most the one failure that ended the run

    // Keys "applied", "results", "warnings", "errors".
    Json to_json() const;
};

// Carries out the planned transplants on the file `relative` below the held folder `folder`,
// Program banks first, read and rewritten beneath it (through a temporary sibling) once the run
// ends; the first refusal or file fault ends the run and is reported in `errors`.
BankTransplantWriteResult apply_bank_transfers(const Dir& folder, const std::filesystem::path& relative,
                                               const std::vector<PlannedBankTransplant>& transplants);
// The same on a .PCG held in memory (`image`, named `shown`, a NAUTILUS set when
// `nautilus_output`): each transplant done takes its place there; the first refusal or fault
// ends the run with what was done before it. Each donor .PCG is read as a file of the set `sets`
// names it by (set_ref_in), else as a file named by itself.
BankTransplantWriteResult apply_bank_transfers(Bytes& image, std::string_view shown, bool nautilus_output,
                                               const std::vector<PlannedBankTransplant>& transplants,
                                               const SetsByFile& sets = {});

// One transplant from file to file below the held `folder`: the bank `donor_device_bank_id` of
// the .PCG `donor_relative` over the filler bank `target_device_bank_id` of the .PCG
// `base_relative`, both read beneath the folder, written to `output_relative` below it (folders
// made beneath it). No reference is repointed and no multisample renumbered.
BankTransplantResult transplant_bank_into_file(const Dir& folder, const std::filesystem::path& base_relative,
                                               const std::filesystem::path& donor_relative,
                                               std::int64_t donor_device_bank_id, std::int64_t target_device_bank_id,
                                               const std::filesystem::path& output_relative,
                                               std::string_view object_type = "Program");

}  // namespace quorvex::bank_transfer
