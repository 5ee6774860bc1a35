// export_verification: re-reads an exported .PCG and says whether the keyboard will load it as
// the build meant it.
//
// The NAUTILUS reads the Set Lists of SBK1, not those of SDB1, so both copies must be there and
// agree; no named or planned slot may be left with a blank reference. The file itself must be
// whole: every chunk head within its container where the keyboard's loader looks for it (the
// containers it opens filled back to back), every bank chunk's checksum byte right, the DIV1
// presence bits marking exactly the banks it holds and its other marks exactly the set objects
// and Set Lists it holds, and every assigned Set List slot playing a Program or Combination the
// file holds (GM banks aside). A slot written for a sound has SDB1 and SBK1 records that play one
// object, and that object is no empty or Init one; a slot whose sound found no place is empty. A set added into the user's own saved set leaves out
// the banks it did not change; loading it keeps those banks on the keyboard as the user saved them,
// so a slot playing one counts as held where the saved set holds it. Reads only; every finding is
// an issue, never a fault, except a file that cannot be read at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pcg/checksum_calc.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "utils/json_text.hpp"

namespace quorvex::export_verification {

inline constexpr std::string_view BLANK_REFERENCE = "00 00 00 00";
inline constexpr std::string_view NAUTILUS_OPAQUE_SDB1 = "1F 02 00 00";

struct PcgIntegrityIssue {
    std::string level;  // "error" or "warning"
    std::string check;
    std::string message;
    std::string detail;
    Json to_dict() const;  // "level", "check", "message", "detail"
};

struct PcgExportIntegrityResult {
    std::string pcg_path;
    bool passed = true;
    std::vector<PcgIntegrityIssue> issues;

    void record(std::string level, std::string check, std::string message, std::string detail = {});
    // "pcgPath", "passed", "issueCount", "errors", "warnings", "issues".
    Json to_dict() const;
};

// What the check reads of the merge plan that built the set.
struct PlannedSlotReference {
    std::int64_t target_set_list_index = 0;
    std::int64_t target_slot_index = 0;
    std::string display_name;
    std::string reference_hex;      // "01 11 05 06"
    std::string allocation_status;  // of the object the slot plays; "" when none
    std::string detail;
    bool placed = true;             // false: the sound found no place, and its slot is left empty
};
struct PlannedAllocation {
    std::string name;    // the source object's name
    std::string status;
};
struct PlanFacts {
    std::vector<PlannedAllocation> object_allocations;
    std::vector<PlannedSlotReference> patch_references;
};
// What the check reads of the Set List writer's run on the file.
using SetListSlotNumber = std::pair<std::int64_t, std::int64_t>;  // (Set List, slot) as written
struct WriterFacts {
    bool sbk1_mirrored = false;
    std::vector<std::int64_t> written_set_lists;  // target_set_list_index of each slot patch
    std::vector<SetListSlotNumber> written_slots;  // each slot a sound was written into
    std::vector<SetListSlotNumber> emptied_slots;  // each slot of a sound that found no place
};

// The user's saved .PCG a set was added into, read as a file of `set` (none: by itself).
struct SavedSet {
    std::filesystem::path pcg;
    SetRef set;
    SavedSet() = default;
    SavedSet(std::filesystem::path file, SetRef of = {}) : pcg(std::move(file)), set(std::move(of)) {}
};

// Checks the file; with a plan or a writer result also their slots and Set Lists (Set List 0
// alone otherwise). With `saved_set`, the user's saved .PCG a set was added into, a Program or
// Combination bank the file leaves out counts as held where the saved set holds that slot; a bank
// the file ships replaces the saved one, a Set List the file holds in both copies as the saved set
// holds it is not judged on how its two copies agree (that is the saved set's own), and a saved
// set that cannot be read adds nothing. Read faults of an existing file (a folder, a link, an
// unreadable file) reach the caller. The file is `name` in the folder held, read through its
// descriptor.
PcgExportIntegrityResult validate_exported_pcg(const Dir& folder, const std::filesystem::path& name,
                                               const std::optional<PlanFacts>& merge_plan = std::nullopt,
                                               const std::optional<WriterFacts>& set_list_result = std::nullopt,
                                               const SavedSet& saved_set = {});
// The same over bytes already read (`pcg_path` only recorded).
PcgExportIntegrityResult validate_exported_pcg_bytes(ByteView data, std::string_view pcg_path,
                                                     const std::optional<PlanFacts>& merge_plan = std::nullopt,
                                                     const std::optional<WriterFacts>& set_list_result = std::nullopt,
                                                     const SavedSet& saved_set = {});
// The same over bytes held in common: their inventory is the one any reader of them shares, and
// `walk`, when given, is their bank chunks as walked already (walk_bank_chunks of these bytes).
PcgExportIntegrityResult validate_exported_pcg_bytes(const std::shared_ptr<const Bytes>& data, std::string_view pcg_path,
                                                     const std::optional<PlanFacts>& merge_plan = std::nullopt,
                                                     const std::optional<WriterFacts>& set_list_result = std::nullopt,
                                                     const SavedSet& saved_set = {},
                                                     const BankChunkWalk* walk = nullptr);

}  // namespace quorvex::export_verification
