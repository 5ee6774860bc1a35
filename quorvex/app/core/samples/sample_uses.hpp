// sample_uses: which Programs and Combinations play each multisample of a set.
//
// The Program and Combination walks tie the set's sounds to its .KMP files, which they name by
// the keys of core/samplefiles/sample_keys.hpp. The reference index, the doctor, the sample
// audition and the sample inventory all key files this way, so a file has one key everywhere.
// Nothing here reads the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {
struct PcgInventory;
}

namespace quorvex::sample_uses {

// --- Program and Combination sample uses ---

// One Program or Combination of a set; equal by .PCG file name, device bank id and slot.
struct ProgramRef {
    std::string pcg;  // file name of the set's .PCG
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    std::string bank_label;
    std::string name;  // trimmed

    // "<bank label> <slot, at least three digits>".
    std::string where() const;
    bool operator==(const ProgramRef& other) const {
        return pcg == other.pcg && device_bank_id == other.device_bank_id && slot == other.slot;
    }
};
// Orders references by their identity (pcg, device bank id, slot) for map keys.
struct ProgramRefLess {
    bool operator()(const ProgramRef& a, const ProgramRef& b) const;
};

// One object met by a walk: its reference and its record (a view into the .PCG's bytes).
struct ObjectBlob {
    ProgramRef ref;
    ByteView record;
};

using PlaceholderTest = std::function<bool(std::string_view name)>;
// Receives each object in walk order; false stops the walk.
using ObjectVisitor = std::function<bool(const ProgramRef&, ByteView)>;

// Walks the occupied slots of one kind ("Program" or "Combination") in bank and slot order,
// handing each to `visit` as it is reached. A slot with an empty name is never produced; with
// slot states the "free" ones are passed over, otherwise `is_placeholder` decides.
void iter_objects(std::string_view object_type, const std::string& pcg_path, const PcgInventory& inventory,
                  ByteView data, const PlaceholderTest& is_placeholder,
                  const slot_occupancy::BankOccupancy* slot_conditions, const ObjectVisitor& visit);
void iter_program_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                        const PlaceholderTest& is_placeholder, const slot_occupancy::BankOccupancy* slot_conditions,
                        const ObjectVisitor& visit);
void iter_combi_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                      const PlaceholderTest& is_placeholder, const slot_occupancy::BankOccupancy* slot_conditions,
                      const ObjectVisitor& visit);
// The whole walk collected (records stay views into `data`).
std::vector<ObjectBlob> program_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                                      const PlaceholderTest& is_placeholder,
                                      const slot_occupancy::BankOccupancy* slot_conditions = nullptr);
std::vector<ObjectBlob> combi_blobs(const std::string& pcg_path, const PcgInventory& inventory, ByteView data,
                                    const PlaceholderTest& is_placeholder,
                                    const slot_occupancy::BankOccupancy* slot_conditions = nullptr);

// Multisample number -> the .KMP ids that hold it, visited in their order.
using KmpByIndex = std::map<int, std::vector<std::string>>;

// Which Programs play which .KMP files.
struct ProgramUses {
    // .KMP id -> Program -> true when the Program reaches the file only through sub-bank 2.
    InsertionMap<std::string, InsertionMap<ProgramRef, bool, ProgramRefLess>> by_kmp;
    // Program -> the .KMP ids it plays.
    InsertionMap<ProgramRef, std::set<std::string>, ProgramRefLess> kmps_of;
    std::int64_t read = 0;       // Programs walked
    std::int64_t damaged = 0;    // Programs with a dangling sub-bank-2 zone
    std::int64_t unmatched = 0;  // (Program, number) pairs without a known .KMP
    std::set<int> exs_banks;     // expansion banks played
};

// (Program, true when a timbre with status INT points at it).
using ProgramVia = std::pair<ProgramRef, bool>;

// Which Combinations reach which .KMP files, through which Programs.
struct CombiUses {
    InsertionMap<std::string, InsertionMap<ProgramRef, std::vector<ProgramVia>, ProgramRefLess>> by_kmp;
    std::int64_t read = 0;
};

ProgramUses program_uses(std::span<const ObjectBlob> programs, const std::optional<std::string>& userbank_uuid,
                         const KmpByIndex& kmp_by_index);
// Needs the `programs` of the same set (program_uses first).
CombiUses combi_uses(std::span<const ObjectBlob> combis, const ProgramUses& programs);

// --- Users of samples ---

struct ProgramUserRow {
    std::vector<std::string> via;  // the given .KMP ids the Program plays, in the order given
    bool sub_bank2 = true;         // "subBank2": every one of them only through sub-bank 2
    bool operator==(const ProgramUserRow&) const = default;
};
struct CombiUserRow {
    std::vector<ProgramRef> via;  // the Programs it reaches them through, each once
    bool plays = false;           // "plays": one of them is played by an INT timbre
    bool operator==(const CombiUserRow&) const = default;
};
using ProgramUser = std::pair<ProgramRef, ProgramUserRow>;
using CombiUser = std::pair<ProgramRef, CombiUserRow>;

// The key texts under which callers pass the rows on in their replies.
inline constexpr std::string_view VIA_KEY = "via";
inline constexpr std::string_view SUB_BANK2_KEY = "subBank2";
inline constexpr std::string_view PLAYS_KEY = "plays";

// The sort key of users_of: (device bank id, slot).
std::pair<std::int64_t, std::int64_t> order(const ProgramRef& ref);

// The Programs and Combinations that use any of the given .KMP files, each list sorted by bank
// and slot (stable).
std::pair<std::vector<ProgramUser>, std::vector<CombiUser>> users_of(const std::vector<std::string>& kmp_ids,
                                                                     const ProgramUses& programs,
                                                                     const CombiUses& combis);

}  // namespace quorvex::sample_uses
