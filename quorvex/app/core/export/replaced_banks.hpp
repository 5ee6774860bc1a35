// replaced_banks: the keyboard's banks a new set replaces once it is loaded, told before anything
// is loaded with what the owner's set holds there now.
//
// The keyboard loads every Program and Combination bank a .PCG holds over its own: a bank that
// holds forty of the owner's sounds is lost as silently as one of Inits unless the package says
// so. Each bank is named as the keyboard names it; the banks holding none of the owner's sounds are
// told together. Pure: inventories in, sentences out.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

struct PcgInventory;

// The set the owner keeps on the keyboard, whose banks the package replaces: its name, its banks
// and, when known, the condition of every slot (without them a slot holds a sound unless it is
// named as an Init is).
struct OwnerBanks {
    std::string set_name;
    const PcgInventory* inventory = nullptr;
    const slot_occupancy::BankOccupancy* states = nullptr;
};

// A whole bank of another set carried into one of the package's banks.
struct CarriedBankNote {
    std::string object_type;         // "Program" or "Combination"
    std::int64_t device_bank_id = 0;  // the bank it takes in the package
    std::string from_set;            // the set it comes from, by name
    std::string from_bank;           // its bank as that set's keyboard names it
};

// How many of the owner's sounds a bank of that kind and device bank id holds; 0 for a bank the
// set does not have. An Init whose settings were edited is no sound of theirs: the keyboard names it Init.
std::int64_t owner_sounds_in(const OwnerBanks& owner, std::string_view object_type, std::int64_t device_bank_id);

// One sentence for each bank of `written` (the package's .PCG, for the keyboard `platform`) that
// holds the owner's sounds or a carried bank, then one for the rest; without `owner`, one naming
// every bank the package replaces. Empty for a package with no Program or Combination bank.
std::vector<std::string> replaced_bank_lines(const PcgInventory& written, std::string_view platform,
                                             const std::optional<OwnerBanks>& owner,
                                             const std::vector<CarriedBankNote>& carried);

// A slot of the owner's own set that a new sound takes, by the keyboard's bank.
struct AddedSlot {
    std::string object_type;  // "Program" or "Combination"
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    auto operator<=>(const AddedSlot&) const = default;
};

// A bank by its kind ("Program" or "Combination") and its device bank id.
using BankKey = std::pair<std::string, std::int64_t>;

// The banks of `written` (its bytes `written_bytes`) whose slots other than the `added` ones differ
// from the owner's saved set's same bank (`owner`, its bytes `owner_bytes`) byte for byte: the
// banks whose sounds come back with the owner's changes. A bank the saved set lacks is none.
std::set<BankKey> banks_changed_from_saved(ByteView owner_bytes, const PcgInventory& owner, ByteView written_bytes,
                                           const PcgInventory& written, const std::set<AddedSlot>& added);

// Adding to the owner's own set, loaded as `package_pcg` over it: one sentence for each bank of
// `written` that receives new sounds (how many of the owner's sounds it holds now and that they
// are put back as saved, how many new sounds take slots that held Inits, and whose place the
// others take), then one for the banks put back as saved and one for the banks holding none of the
// owner's sounds. The banks of `changed` come back with the owner's Edit my set changes, the
// others as saved; a bank of `carried` is named as the whole bank it takes.
// Empty for a package with no Program or Combination bank.
std::vector<std::string> added_bank_lines(const PcgInventory& written, std::string_view platform,
                                          const OwnerBanks& owner, const std::set<AddedSlot>& added,
                                          std::string_view package_pcg, const std::set<BankKey>& changed = {},
                                          const std::vector<CarriedBankNote>& carried = {});

}  // namespace quorvex
