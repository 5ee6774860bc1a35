#include "core/export/replaced_banks.hpp"

#include <algorithm>

#include "core/planning/bank_transfer.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

namespace {

// The slot-condition service keys a bank without a label by its device bank id.
std::string state_label(const PcgBankMap& bank) {
    return bank.label.empty() ? std::to_string(bank.device_bank_id) : bank.label;
}

std::int64_t sounds_in(const PcgBankMap& bank, const slot_occupancy::BankOccupancy* states) {
    const std::string label = state_label(bank);
    return std::count_if(bank.slots.begin(), bank.slots.end(), [&](const PcgObjectSlot& slot) {
        if (states && !states->empty()) {
            const auto state = states->find({bank.object_type, label, slot.index});
            return state && *state == slot_occupancy::SOUND;
        }
        return !bank_transfer::filler_names().contains(slot.name);
    });
}

std::string sounds(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " sound" : " sounds");
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// "Program bank A", or "Program banks A and B" for several of one kind, kinds joined.
std::string banks_named(const std::vector<std::pair<std::string, std::string>>& banks) {
    std::vector<std::string> parts;
    for (const char* kind : {"Program", "Combination"}) {
        std::vector<std::string> names;
        for (const auto& [type, name] : banks)
            if (type == kind) names.push_back(name);
        if (names.empty()) continue;
        parts.push_back(std::string(kind) + (names.size() == 1 ? " bank " : " banks ") + listed(names));
    }
    return listed(parts);
}

}  // namespace

std::int64_t owner_sounds_in(const OwnerBanks& owner, std::string_view object_type, std::int64_t device_bank_id) {
    if (!owner.inventory) return 0;
    for (const PcgBankMap& bank : owner.inventory->bank_maps)
        if (bank.object_type == object_type && bank.device_bank_id == device_bank_id)
            return sounds_in(bank, owner.states);
    return 0;
}

std::vector<std::string> replaced_bank_lines(const PcgInventory& written, std::string_view platform,
                                             const std::optional<OwnerBanks>& owner,
                                             const std::vector<CarriedBankNote>& carried) {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> rest;  // (kind, name) of the banks told together
    for (const char* kind : {"Program", "Combination"})
        for (const PcgBankMap& bank : written.bank_maps) {
            if (bank.object_type != kind || bank.device_bank_id < 0) continue;
            const std::string name = korg_bank_name(kind, bank.device_bank_id, platform);
            const auto whole = std::find_if(carried.begin(), carried.end(), [&](const CarriedBankNote& note) {
                return note.object_type == kind && note.device_bank_id == bank.device_bank_id;
            });
            const std::int64_t own = owner ? owner_sounds_in(*owner, kind, bank.device_bank_id) : 0;
            std::string line = std::string(kind) + " bank " + name;
            if (whole != carried.end())
                line += " takes the whole bank " + whole->from_bank + " of " + whole->from_set + ", every sound in it";
            else if (!owner || own == 0) {
                rest.emplace_back(kind, name);
                continue;
            }
            if (!owner)
                line += ".";
            else if (own == 0)
                line += "; your set " + owner->set_name + " holds no sounds there now, so none of yours is replaced.";
            else
                line += (whole != carried.end() ? "; your set " : ": your set ") + owner->set_name + " holds " +
                        sounds(own) + " there now, and loading this set replaces " + (own == 1 ? "it" : "them") +
                        (whole != carried.end() ? "." : " with the sounds of this set (the rest of the bank holds Inits).");
            lines.push_back(std::move(line));
        }
    if (rest.empty()) return lines;
    if (!owner)
        lines.push_back(banks_named(rest) + ": loading this set replaces what the keyboard holds there.");
    else
        lines.push_back(banks_named(rest) + ": your set " + owner->set_name +
                        " holds no sounds there now, so none of yours is replaced.");
    return lines;
}

}  // namespace quorvex
