/*
 * Builds the sentences about the banks a load replaces by matching each written bank to the
 * owner's bank of the same kind and device bank id and counting the sounds there. Both sentence
 * builders go through the Program banks before the Combination banks, give a bank with something
 * particular to tell its own line, and gather the rest into lists told together at the end. Both
 * decide what counts as a sound through the same test, so their counts agree.
 * banks_changed_from_saved compares record bytes instead, and its result has the form
 * added_bank_lines takes as `changed`, so it has to run first when edits are to be mentioned.
 * Nothing is kept between calls.
 */
#include "core/export/replaced_banks.hpp"

#include <algorithm>
#include <optional>

#include "core/planning/bank_transfer.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"

namespace quorvex {

namespace {

// The slot-condition service keys a bank without a label by its device bank id.
std::string state_label(const PcgBankMap& bank) {
    return bank.label.empty() ? std::to_string(bank.device_bank_id) : bank.label;
}

// Whether the slot holds one of the owner's sounds: an Init, edited or not, is none.
bool holds_sound(const PcgBankMap& bank, const PcgObjectSlot& slot, const slot_occupancy::BankOccupancy* states) {
    // Known conditions decide alone once there are any: a slot they don't list is no sound, and
    // its name is not consulted. A null or empty table falls through to the name test below, so an
    // empty one does not turn a full bank into a bank of no sounds.
    if (states && !states->empty()) {
        const auto state = states->find({bank.object_type, state_label(bank), slot.index});
        return state && *state == slot_occupancy::SOUND;
    }
    return !bank_transfer::filler_names().contains(slot.name);
}

std::int64_t sounds_in(const PcgBankMap& bank, const slot_occupancy::BankOccupancy* states) {
    return std::count_if(bank.slots.begin(), bank.slots.end(),
                         [&](const PcgObjectSlot& slot) { return holds_sound(bank, slot, states); });
}

// The pointer returned leads into the owner's inventory and is good only while that inventory
// stands unchanged. The bank's label plays no part in the match, and the first bank that fits
// wins. Null covers both an absent inventory and an absent bank.
const PcgBankMap* owner_bank(const OwnerBanks& owner, std::string_view object_type, std::int64_t device_bank_id) {
    if (!owner.inventory) return nullptr;
    for (const PcgBankMap& bank : owner.inventory->bank_maps)
        if (bank.object_type == object_type && bank.device_bank_id == device_bank_id) return &bank;
    return nullptr;
}

std::string sounds(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " sound" : " sounds");
}

std::string new_sounds(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " new sound" : " new sounds");
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    // The test for the last name comes after the one for the first, so a single name gets no
    // joiner. With three names, i = 1 adds ", " and i = 2 adds " and ".
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

// "Program bank A", or "Program banks A and B" for several of one kind, kinds joined.
std::string banks_named(const std::vector<std::pair<std::string, std::string>>& banks) {
    std::vector<std::string> parts;
    // The fixed order of kinds sets the order of the sentence, whatever order the pairs came in.
    // Program A, Combination C, Program B gives "Program banks A and B and Combination bank C".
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
    const PcgBankMap* bank = owner_bank(owner, object_type, device_bank_id);
    return bank ? sounds_in(*bank, owner.states) : 0;
}

// Each bank goes one of two ways: a carried bank, or one where the owner has sounds, gets its own
// line in the order of `written`; any other goes to `rest` for the closing sentence. Without an
// owner only carried banks get their own line.
std::vector<std::string> replaced_bank_lines(const PcgInventory& written, std::string_view platform,
                                             const std::optional<OwnerBanks>& owner,
                                             const std::vector<CarriedBankNote>& carried) {
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> rest;  // (kind, name) of the banks told together
    for (const char* kind : {"Program", "Combination"})
        for (const PcgBankMap& bank : written.bank_maps) {
            // Banks with a negative device bank id are left out before a name is asked for, so
            // they appear in no sentence at all.
            if (bank.object_type != kind || bank.device_bank_id < 0) continue;
            const std::string name = korg_bank_name(kind, bank.device_bank_id, platform);
            const auto whole = std::find_if(carried.begin(), carried.end(), [&](const CarriedBankNote& note) {
                return note.object_type == kind && note.device_bank_id == bank.device_bank_id;
            });
            // Zero stands both for no owner and for an owner with nothing there, so the branches
            // below test `owner` before they read the count.
            const std::int64_t own = owner ? owner_sounds_in(*owner, kind, bank.device_bank_id) : 0;
            std::string line = std::string(kind) + " bank " + name;
            if (whole != carried.end())
                line += " takes the whole bank " + whole->from_bank + " of " + whole->from_set + ", every sound in it";
            else if (!owner || own == 0) {
                rest.emplace_back(kind, name);
                continue;
            }
            // The first two endings are reached only by a carried bank, since the others with no
            // owner or no sounds have already gone to `rest`; that is why they can simply continue
            // its clause. The last ending serves both kinds, so it picks its joiner: ";" after a
            // carried clause, ":" straight after the bank's name.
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

std::set<BankKey> banks_changed_from_saved(ByteView owner_bytes, const PcgInventory& owner, ByteView written_bytes,
                                           const PcgInventory& written, const std::set<AddedSlot>& added) {
    std::set<BankKey> changed;
    // Gives a view into `bytes`, not a copy, so the bytes must outlive it. A record with a
    // negative offset, no size, or an end past the data gives none: offset 100 with size 50 needs
    // at least 150 bytes.
    const auto record = [](ByteView bytes, const PcgObjectSlot& slot) -> std::optional<std::string_view> {
        if (slot.offset < 0 || slot.size <= 0 || static_cast<std::uint64_t>(slot.offset + slot.size) > bytes.size())
            return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(bytes.data()) + slot.offset,
                                static_cast<std::size_t>(slot.size));
    };
    for (const PcgBankMap& bank : written.bank_maps) {
        if (bank.device_bank_id < 0) continue;
        // The temporary OwnerBanks only carries the inventory's address into the lookup. The bank
        // found belongs to `owner` itself, so `mine` stays good after the temporary is gone.
        const PcgBankMap* mine = owner_bank(OwnerBanks{{}, &owner, nullptr}, bank.object_type, bank.device_bank_id);
        if (!mine) continue;
        // A different number of slots already settles it and skips the loop. That also keeps
        // mine->slots[i] in range, as both lists are equally long whenever the loop runs.
        bool differs = mine->slots.size() != bank.slots.size();
        for (std::size_t i = 0; !differs && i < bank.slots.size(); ++i) {
            // A slot that takes a new sound is expected to differ, so it must not mark the whole
            // bank as edited.
            if (added.contains({bank.object_type, bank.device_bank_id, bank.slots[i].index})) continue;
            const std::optional<std::string_view> now = record(written_bytes, bank.slots[i]);
            const std::optional<std::string_view> was = record(owner_bytes, mine->slots[i]);
            // A record that cannot be read on either side counts as a difference, even when both
            // fail, so the bank is not reported as coming back as saved. The loop stops at the
            // first difference.
            differs = !now || !was || *now != *was;
        }
        if (differs) changed.insert({bank.object_type, bank.device_bank_id});
    }
    return changed;
}

// A bank is tested in a fixed order: carried whole, then receiving nothing new, then absent from
// the owner's set, then holding no sounds, and last the mixed case with the owner's sounds and new
// ones. Each earlier case leaves the loop, and the later ones rely on that.
std::vector<std::string> added_bank_lines(const PcgInventory& written, std::string_view platform,
                                          const OwnerBanks& owner, const std::set<AddedSlot>& added,
                                          std::string_view package_pcg, const std::set<BankKey>& changed,
                                          const std::vector<CarriedBankNote>& carried) {
    std::vector<std::string> lines;
    // " as you saved it" or "them", with the owner's changes when the bank carries them.
    const auto saved = [&](std::int64_t count, bool changes) {
        return std::string(count == 1 ? " as you saved it" : " as you saved them") +
               (changes ? ", with your changes from Edit my set" : "");
    };
    std::vector<std::pair<std::string, std::string>> as_saved;  // banks holding the owner's sounds, none new
    std::int64_t as_saved_sounds = 0;
    std::vector<std::pair<std::string, std::string>> as_changed;  // the same, with the owner's changes
    std::int64_t as_changed_sounds = 0;
    std::vector<std::pair<std::string, std::string>> empty;  // banks holding none of them, none new
    const std::string yours = "your set " + owner.set_name;
    const std::string loading = "loading " + std::string(package_pcg);
    for (const char* kind : {"Program", "Combination"})
        for (const PcgBankMap& bank : written.bank_maps) {
            if (bank.object_type != kind || bank.device_bank_id < 0) continue;
            const std::string name = korg_bank_name(kind, bank.device_bank_id, platform);
            const PcgBankMap* mine = owner_bank(owner, kind, bank.device_bank_id);
            const std::int64_t own = mine ? sounds_in(*mine, owner.states) : 0;
            const auto whole = std::find_if(carried.begin(), carried.end(), [&](const CarriedBankNote& note) {
                return note.object_type == kind && note.device_bank_id == bank.device_bank_id;
            });
            // This comes before the added slots are looked at, so a carried bank is told by this
            // line alone, even if `added` or `changed` names it too.
            if (whole != carried.end()) {
                // Every slot of it is the other set's: none of the owner's there stays.
                lines.push_back(std::string(kind) + " bank " + name + " takes the whole bank " + whole->from_bank +
                                " of " + whole->from_set + ", every sound in it; " + yours +
                                (own == 0 ? " holds no sounds there now, so none of yours is replaced."
                                          : " holds " + sounds(own) + " there now, and " + loading + " replaces " +
                                                (own == 1 ? "it." : "them.")));
                continue;
            }
            std::int64_t into_inits = 0;
            std::vector<std::string> taken;  // the owner's sounds whose slots new sounds take
            for (const AddedSlot& slot : added) {
                if (slot.object_type != kind || slot.device_bank_id != bank.device_bank_id) continue;
                // `was` is null when the owner lacks the bank or the slot number lies outside it;
                // such a slot is then counted in `into_inits`.
                const PcgObjectSlot* was = mine && slot.slot >= 0 && static_cast<std::size_t>(slot.slot) < mine->slots.size()
                                               ? &mine->slots[static_cast<std::size_t>(slot.slot)]
                                               : nullptr;
                if (was && holds_sound(*mine, *was, owner.states))
                    taken.push_back("'" + was->name + "'");
                else
                    ++into_inits;
            }
            const bool changes = changed.contains({kind, bank.device_bank_id});
            // A bank that receives nothing new gets no line of its own. It joins one of three
            // groups, and its sounds are added to that group's total, so the closing sentence
            // gives one sum for several banks: 12 and 30 are told as 42 sounds.
            if (into_inits == 0 && taken.empty()) {
                if (own == 0) {
                    empty.emplace_back(kind, name);
                } else if (changes) {
                    as_changed.emplace_back(kind, name);
                    as_changed_sounds += own;
                } else {
                    as_saved.emplace_back(kind, name);
                    as_saved_sounds += own;
                }
                continue;
            }
            std::string line = std::string(kind) + " bank " + name + ": " + yours;
            // With no bank to look in, no slot could land in `taken`, so `into_inits` is the count
            // of all new sounds here. An owner without an inventory is told by the next case
            // instead.
            if (!mine && owner.inventory) {
                // The saved set leaves the bank to whatever the keyboard holds there.
                line += " holds no such bank; " + loading + " puts " + new_sounds(into_inits) +
                        " there and replaces what the keyboard holds there now.";
                lines.push_back(std::move(line));
                continue;
            }
            // `taken` is empty here too, because each entry in it is one of the owner's sounds and
            // would have made `own` at least 1.
            if (own == 0) {
                line += " holds no sounds there now; " + loading + " puts " + new_sounds(into_inits) +
                        " there, in slots that held Inits.";
                lines.push_back(std::move(line));
                continue;
            }
            line += " holds " + sounds(own) + " there now; " + loading;
            std::vector<std::string> acts;
            if (!taken.empty()) {
                const bool one = taken.size() == 1;
                acts.push_back(" replaces " + listed(taken) + (one ? " with a new sound" : " with new sounds") +
                               " (you said " + (one ? "it" : "they") + " may be replaced: nothing in your set plays " +
                               (one ? "it)" : "them)"));
            }
            if (into_inits > 0) acts.push_back(" adds " + new_sounds(into_inits) + " in slots that held Inits");
            // `added` is a set, so no slot is taken twice and this cannot fall below zero. With 12
            // sounds and 2 taken, the line ends "puts your other 10 sounds back as you saved
            // them"; with all 12 taken, that part is left out.
            const std::int64_t rest = own - static_cast<std::int64_t>(taken.size());
            if (rest > 0)
                acts.push_back(" puts your " + std::string(taken.empty() ? "" : "other ") +
                               (rest == 1 ? std::string("sound") : sounds(rest)) + " back" + saved(rest, changes));
            // Each act begins with its own space, so the joiners end without one. Three acts read
            // "A, B and C", two read "A and B".
            for (std::size_t i = 0; i < acts.size(); ++i)
                line += (i == 0 ? "" : i + 1 == acts.size() ? " and" : ",") + acts[i];
            lines.push_back(line + ".");
        }
    // The groups close the list in a fixed order, edited banks, then banks as saved, then those
    // without sounds, and an empty group adds no sentence.
    if (!as_changed.empty())
        lines.push_back(banks_named(as_changed) + ": " + loading + " puts back the " + sounds(as_changed_sounds) + " " +
                        yours + " holds there" + saved(as_changed_sounds, true) + ".");
    if (!as_saved.empty())
        lines.push_back(banks_named(as_saved) + ": " + loading + " puts back the " + sounds(as_saved_sounds) + " " +
                        yours + " holds there" + saved(as_saved_sounds, false) + ".");
    if (!empty.empty())
        lines.push_back(banks_named(empty) + ": " + yours + " holds no sounds there now, so none of yours is replaced.");
    return lines;
}

}  // namespace quorvex
