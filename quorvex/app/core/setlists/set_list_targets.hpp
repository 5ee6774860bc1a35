// set_list_targets: what a donor Set List slot points at: the name of its target object and
// whether the slot really plays a sound.
//
// Both are built once for one inventory and then asked for every slot of a Set List, so the
// inventory's banks are looked at once, not per slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quorvex {

struct PcgInventory;
struct PcgSetListSlot;

// The trimmed name of the object a slot reference points at; "" when the bank or slot is missing.
// Type 0 names a Combination, every other type a Program.
class SetListTargetNamer {
public:
    explicit SetListTargetNamer(std::shared_ptr<const PcgInventory> inventory) : inventory_(std::move(inventory)) {}
    std::string name(std::int64_t ref_type, std::int64_t dev_bank, std::int64_t patch) const;

private:
    std::shared_ptr<const PcgInventory> inventory_;
};

// Whether an assigned slot plays a sound: one with its own name does; one pointing into a
// regular bank the file lacks cannot be judged and counts as a sound; one pointing at nothing or
// at an Init object does not.
class SlotPlaysASound {
public:
    explicit SlotPlaysASound(std::shared_ptr<const PcgInventory> inventory);
    bool plays(const PcgSetListSlot& slot) const;

private:
    std::shared_ptr<const PcgInventory> inventory_;
    SetListTargetNamer namer_;
    bool holds_sounds_ = false;
};

// The keyboard's label of a slot reference's bank: "" for a Song or another type, a negative bank
// or an id the keyboard's table lacks.
std::string set_list_ref_bank_name(std::int64_t ref_type, std::int64_t dev_bank, const std::string& platform);

}  // namespace quorvex
