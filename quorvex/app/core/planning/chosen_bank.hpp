// chosen_bank: the bank slot the user chose for a placed sound, kept as the keyboard knows it:
// the bank's device id (USER-A is 17 in every DUDERU set), never the label of the bank in the set
// the new set happened to be built on then ("Program Bank 02 (PBK1)" is USER-A in one set and
// INT-B in another). A project saved before holds such a label; it is read as that label until
// keep_chosen_banks_as_keyboard_banks settles it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

// "Combination" for a placed Combination, else "Program": the kind of bank its pin names.
std::string chosen_bank_kind(const PatchSelection& patch);

// The text a pin keeps for `bank`: its device id in decimal ("17").
std::string chosen_bank_text(const PcgBankMap& bank);

// Whether a pin text holds a bank label of an older project rather than a device id.
bool chosen_bank_is_label(std::string_view pin_text);

// The bank of `base` the sound's pin means, of the sound's kind; none without a pin or when the
// base has no such bank.
const PcgBankMap* chosen_bank_in(const PatchSelection& patch, const PcgInventory& base);

// The keyboard's name of the pinned bank ("USER-A"): for a device id, as the keyboard built for
// names it; for a label, what `label_names` (korg_bank_names) says, else the label itself.
std::string chosen_bank_name(const PatchSelection& patch, std::string_view platform,
                             const std::map<std::string, std::string>& label_names = {});

// The pin text for a bank the picker offered by `bank_text` (a device id, or a label of the
// base the export builds on for `project`): the device id of that bank, else `bank_text` as it
// is when no base can be had now or it has no such bank.
std::string chosen_bank_for(const Project& project, std::string_view kind, const std::string& bank_text);
// The same, for a label of the base `base_path` (of the set `set`) the picker described.
std::string chosen_bank_of_base(const std::string& base_path, const SetRef& set, std::string_view kind,
                           const std::string& bank_text);

// Turns the label pins of an older project into device ids, read in the base the project's
// export builds on (the one they were chosen in, the sets being the same). False when a label pin
// is left as it was: no base can be had now, or the base has no bank of that label.
bool keep_chosen_banks_as_keyboard_banks(Project& project);

}  // namespace quorvex
