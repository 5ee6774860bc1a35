// merge_planning: the place of one needed object in the base.
//
// One fixed order of tests decides it: the keyboard family, the user's pin, GM/ROM references,
// objects of the base itself, the donor bank and slot, the banks that fit, the record size
// (whole-bank transplant), then the slot search and, when nothing is found, why. Every slot taken
// is recorded at once in the plan's claimed targets and the occupied map, so the object asked
// first gets a contested slot and no slot is ever promised to two objects.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/object_blobs.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "files/names/name_parts.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// The routine note of a transplant over an unplayed base sound, in three pieces around its names.
constexpr std::string_view TRANSPLANT_NOTE_HEAD = "Your sound ";
// The same of a Program no placement chose, which a placed sound plays.
constexpr std::string_view HELPER_NOTE_HEAD = "The Program ";
constexpr std::string_view TRANSPLANT_NOTE_VICTIM = " takes the place of ";
constexpr std::string_view TRANSPLANT_NOTE_TAIL =
    ", which nothing plays in the set your new set is built on. That set's own files stay as they are.";
// The same note when sounds are added to the user's own set, which is no donor: the sound by its own
// name, the slot taken as the user's.
constexpr std::string_view OWN_SET_NOTE_TAIL =
    " of your set, which nothing in your set plays. Your set's own files are never modified.";

std::string display_name(const PcgObjectKey& key) { return key.name.empty() ? key.object_id() : key.name; }

PcgObjectAllocation allocation(const PcgObjectKey& key, std::string status, std::string bank_label = {},
                               std::int64_t bank_index = -1, std::int64_t slot_index = -1, std::string detail = {}) {
    PcgObjectAllocation out;
    out.source = key;
    out.target_bank_label = std::move(bank_label);
    out.target_bank_index = bank_index;
    out.target_slot_index = slot_index;
    out.status = std::move(status);
    out.detail = std::move(detail);
    return out;
}

std::string occupant_of(const OccupiedTargets& occupied, const TargetSlot& target) {
    auto found = occupied.find(target);
    return found == occupied.end() ? std::string() : found->second;
}

// The entries of one bank in an ordered map or set, met slot by slot: a scan of every slot of
// every candidate bank for every object made one search, and one copy of the bank's texts, per
// slot; this makes one per bank. Slots are best asked in the walk's direction; a step back starts
// the walk again.
template <class Iterator, class SlotOf>
class BankWalk {
public:
    BankWalk(std::pair<Iterator, Iterator> range, SlotOf slot_of, bool descending)
        : first_(range.first), last_(range.second), next_(descending ? last_ : first_), slot_of_(slot_of),
          descending_(descending) {}

    // The entry of that slot; none when there is none.
    std::optional<Iterator> at(std::int64_t slot) {
        if (!descending_) {
            if (next_ != first_ && slot_of_(*std::prev(next_)) >= slot) next_ = first_;
            while (next_ != last_ && slot_of_(*next_) < slot) ++next_;
            if (next_ != last_ && slot_of_(*next_) == slot) return next_;
            return std::nullopt;
        }
        if (next_ != last_ && slot_of_(*next_) <= slot) next_ = last_;
        while (next_ != first_ && slot_of_(*std::prev(next_)) > slot) --next_;
        if (next_ != first_ && slot_of_(*std::prev(next_)) == slot) return std::prev(next_);
        return std::nullopt;
    }
    bool contains(std::int64_t slot) { return at(slot).has_value(); }

private:
    Iterator first_;
    Iterator last_;
    Iterator next_;
    SlotOf slot_of_;
    bool descending_;
};

// The walk over the targets of one bank in a map or set keyed by (bank label, slot index).
template <class Container>
auto target_walk(const Container& targets, const std::string& label, bool descending = false) {
    TargetSlot low{label, std::numeric_limits<std::int64_t>::min()};
    TargetSlot high{label, std::numeric_limits<std::int64_t>::max()};
    auto slot_of = [](const typename Container::value_type& entry) {
        if constexpr (std::is_same_v<typename Container::value_type, TargetSlot>) return entry.second;
        else return entry.first.second;
    };
    return BankWalk(std::pair(targets.lower_bound(low), targets.upper_bound(high)), slot_of, descending);
}

// The name the occupied map holds for the slot; "" for none.
template <class Walk>
std::string_view occupant_at(Walk& occupied, std::int64_t slot) {
    const auto entry = occupied.at(slot);
    return entry ? std::string_view((*entry)->second) : std::string_view();
}

// slot_free over the slots of one bank, met in one direction.
class FreeSlots {
    using View = slot_occupancy::BankSlotView;
    using Place = decltype(std::declval<const slot_occupancy::BankOccupancy&>().range(View(), View()).first);
    using SlotOf = std::int64_t (*)(const Place::value_type&);

public:
    FreeSlots(const slot_occupancy::BankOccupancy& states, const PcgBankMap& bank, bool descending = false)
        : states_(states), bank_(bank),
          walk_(states.range(View(bank.object_type, bank.label, std::numeric_limits<std::int64_t>::min()),
                             View(bank.object_type, bank.label, std::numeric_limits<std::int64_t>::max())),
                &slot_of, descending) {}

    bool free(std::int64_t slot, std::optional<std::string_view> name = std::nullopt) {
        if (states_.empty()) return slot_free(states_, bank_, slot, name);
        const std::optional<Place> entry = walk_.at(slot);
        return entry && states_.verdict_at((*entry)->second) == slot_occupancy::FREE;
    }

private:
    static std::int64_t slot_of(const Place::value_type& entry) { return std::get<2>(entry.first); }

    const slot_occupancy::BankOccupancy& states_;
    const PcgBankMap& bank_;
    BankWalk<Place, SlotOf> walk_;
};

// The facts of one running allocation that the slot search reads.
struct SlotSearch {
    const PcgObjectKey& key;
    const std::string& base_path;
    const PcgInventory& base_inventory;
    PcgMergePlan& plan;
    OccupiedTargets& occupied;
    const std::set<TargetSlot>& protected_slots;
    OccupiedContent& content;
    const slot_occupancy::BankOccupancy& states;
    const PcgObjectSlot& source_slot;
    const std::string& source_name;
    const std::vector<const PcgBankMap*>& candidates;
    const std::string& shown_name;  // the sound in the warnings
    const std::string& platform;    // the base's keyboard, for its bank names
    const std::string& played_by;   // what plays a Program no placement chose; "" for a placed sound

    // How the notes begin: the user's sound, or the Program a placed sound plays.
    std::string note_head(const std::string& sound) const {
        if (played_by.empty()) return std::string(TRANSPLANT_NOTE_HEAD) + sound;
        return std::string(HELPER_NOTE_HEAD) + sound + ", which " + played_by + " plays,";
    }

    std::string place(const PcgBankMap& bank, std::int64_t slot) const {
        return keyboard_bank_name(bank, platform) + " " + zero_padded(slot);
    }

    bool fits(const PcgObjectSlot& slot) const {
        return can_adapt_object_blob(key.object_type, source_slot.size, slot.size);
    }
    bool claimed(const TargetSlot& target) const { return plan.claimed_targets.contains(target); }

    std::string base_digest(const PcgBankMap& bank, const PcgObjectSlot& slot) const {
        return object_digest(set_ref_in(plan.sets, base_path), base_path, slot.offset, bank.object_size);
    }

    PcgObjectAllocation reused(const PcgBankMap& bank, std::int64_t index, std::string detail) const {
        return allocation(key, "duplicate_reused", bank.label, bank.bank_index, index, std::move(detail));
    }

    PcgObjectAllocation make_transplant(const PcgBankMap& bank, std::int64_t slot_index,
                                        const std::string& victim_name = {}, bool own_set = false) const {
        occupied[{bank.label, slot_index}] = source_name.empty() ? key.name : source_name;
        plan.claimed_targets.emplace(bank.label, slot_index);
        std::string size_note;
        if (source_slot.size != bank.object_size)
            size_note = " (" + std::to_string(source_slot.size) + "->" + std::to_string(bank.object_size) +
                        " byte Duderu/Nautilus program adapt)";
        std::string victim_note;
        if (!victim_name.empty()) {
            const std::string quoted = quoted_text(victim_name);
            victim_note = "; replaced unreferenced donor program " + quoted + " (the original donor file is untouched)";
            if (own_set)
                plan.warnings.push_back(note_head(source_name.empty() ? key.name : source_name) +
                                        std::string(TRANSPLANT_NOTE_VICTIM) + key.object_type + " " + quoted + " at " +
                                        place(bank, slot_index) + std::string(OWN_SET_NOTE_TAIL));
            else
                plan.warnings.push_back(note_head(shown_name) +
                                        std::string(TRANSPLANT_NOTE_VICTIM) + key.object_type + " " + quoted + " at " +
                                        place(bank, slot_index) + std::string(TRANSPLANT_NOTE_TAIL));
        }
        return allocation(key, "transplanted", bank.label, bank.bank_index, slot_index,
                          "Transplanted from " + file_name_of(key.source_pcg_path) + " device bank " + key.bank_label +
                              " slot " + zero_padded(key.slot_index) + " into " + bank.label + " " +
                              zero_padded(slot_index) + size_note + victim_note + ".");
    }

    // Add mode: the object's own slot, an identical object, a free slot in the user's banks, then
    // a slot the user allowed to be replaced. The user's other sounds are never overwritten.
    std::optional<PcgObjectAllocation> add_mode() const {
        const PcgBankMap* home = find_bank(base_inventory, key.object_type, key.bank_label);
        const bool has_variant = !key.variant.empty();
        std::optional<std::string> request;
        auto request_digest_once = [&]() -> const std::string& {
            if (!request) request = request_digest(plan, key, source_slot);
            return *request;
        };

        // A1: home slot.
        const std::int64_t home_slot = key.slot_index;
        if (!has_variant && home && std::find(candidates.begin(), candidates.end(), home) != candidates.end() &&
            home_slot > 0 && home_slot < static_cast<std::int64_t>(home->slots.size()) &&
            !claimed({home->label, home_slot}) && !protected_slots.contains({home->label, home_slot}) &&
            fits(home->slots[static_cast<std::size_t>(home_slot)])) {
            const PcgObjectSlot& slot = home->slots[static_cast<std::size_t>(home_slot)];
            const std::string occupant = strip_unicode(slot.name);
            const std::string claimed_name = occupant_of(occupied, {home->label, home_slot});
            const bool home_free = !occupant.empty() && slot_free(states, *home, home_slot);
            // A record of another name holds other bytes: only a same-named one is compared.
            if (!home_free && !occupant.empty() && claimed_name == occupant &&
                strip_unicode(source_slot.name) == occupant && request_digest_once() == base_digest(*home, slot))
                return reused(*home, home_slot,
                              "Already in your set at " + home->label + " " + zero_padded(home_slot) +
                                  " (identical object).");
            if (home_free && (claimed_name.empty() || claimed_name == occupant))
                return make_transplant(*home, home_slot, occupant, true);
        }

        // A2: an identical object elsewhere in the set.
        if (!has_variant) {
            const std::string wanted = strip_unicode(source_name);
            for (const PcgBankMap* bank : candidates)
                for (const PcgObjectSlot& slot : bank->slots) {
                    // A trimmed name equal to the wanted one holds it whole: most slots are passed
                    // without trimming their name or asking their state.
                    if (wanted.empty() || slot.name.find(wanted) == std::string::npos) continue;
                    if (strip_unicode(slot.name) != wanted || slot_free(states, *bank, slot.index)) continue;
                    if (claimed({bank->label, slot.index})) continue;
                    if (request_digest_once() != base_digest(*bank, slot)) continue;
                    return reused(*bank, slot.index,
                                  "Already in your set at " + bank->label + " " + zero_padded(slot.index) +
                                      " (identical object).");
                }
        }

        // A3: free slots, the object's own bank first, then the user banks (on a DUDERU).
        const std::int64_t first_user = key.object_type == "Program" ? 17 : 7;
        const bool nautilus_base = planned_model_profile(base_path, set_ref_in(plan.sets, base_path)) == "nautilus";
        auto add_order = [&](const PcgBankMap* bank) {
            if (home && bank->label == home->label) return std::pair<int, std::int64_t>(0, 0);
            const int group = nautilus_base || bank->device_bank_id >= first_user ? 1 : 2;
            return std::pair<int, std::int64_t>(group, bank->device_bank_id);
        };
        std::vector<const PcgBankMap*> ordered = candidates;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [&](const PcgBankMap* a, const PcgBankMap* b) { return add_order(a) < add_order(b); });
        for (const PcgBankMap* bank : ordered) {
            FreeSlots free(states, *bank);
            auto claims = target_walk(plan.claimed_targets, bank->label);
            auto protect = target_walk(protected_slots, bank->label);
            auto homes = target_walk(plan.reserved_homes, bank->label);
            auto occupants = target_walk(occupied, bank->label);
            for (std::size_t i = 1; i < bank->slots.size(); ++i) {
                const PcgObjectSlot& slot = bank->slots[i];
                const auto index = static_cast<std::int64_t>(i);
                if (!free.free(index)) continue;
                if (protect.contains(index) || claims.contains(index) || homes.contains(index)) continue;
                const std::string name = strip_unicode(slot.name);
                if (name.empty() || !fits(slot)) continue;
                const std::string_view claimed_name = occupant_at(occupants, index);
                if (!claimed_name.empty() && claimed_name != name) continue;
                return make_transplant(*bank, index, name, true);
            }
        }

        // A4: slots the user marked "may be replaced" that nothing plays any more.
        const std::set<TargetSlot> reused_places = reused_targets(plan);
        for (const auto& [bank, index] : replaceable_targets(plan, base_path, candidates, key.object_type)) {
            const TargetSlot target{bank->label, index};
            const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(index)];
            const std::string name = strip_unicode(slot.name);
            if (protected_slots.contains(target) || claimed(target)) continue;
            if (plan.reserved_homes.contains(target) || reused_places.contains(target)) continue;
            if (!fits(slot)) continue;
            const std::string claimed_name = occupant_of(occupied, target);
            if (!claimed_name.empty() && claimed_name != name) continue;
            plan.replaced_unused.push_back(key.object_type + " " + place(*bank, index) + " (was '" + name + "')");
            return make_transplant(*bank, index, name, true);
        }
        return std::nullopt;
    }

    // Normal mode: first fit over empty slots (reusing a same-named object only when its bytes
    // are identical), then filler slots from the back of each bank.
    std::optional<PcgObjectAllocation> normal_mode() const {
        for (const PcgBankMap* bank : candidates) {
            auto claims = target_walk(plan.claimed_targets, bank->label);
            auto occupants = target_walk(occupied, bank->label);
            FreeSlots free(states, *bank);
            for (const PcgObjectSlot& slot : bank->slots) {
                if (!fits(slot) || claims.contains(slot.index)) continue;
                const std::string_view occupant = occupant_at(occupants, slot.index);
                if (!occupant.empty() && occupant == source_name) {
                    const TargetSlot target{bank->label, slot.index};
                    const std::string request = request_digest(plan, key, source_slot);
                    auto cached = content.find(target);
                    if (cached == content.end()) cached = content.emplace(target, base_digest(*bank, slot)).first;
                    if (request == cached->second)
                        return reused(*bank, slot.index,
                                      "Reused existing slot in " + bank->label +
                                          ": identical object content (verified by digest, not name).");
                    plan.warnings.push_back(shown_name + ": same-named " + key.object_type + " at " +
                                            place(*bank, slot.index) +
                                            " has DIFFERENT content; allocating a separate slot instead of reusing it.");
                    continue;
                }
                if (!occupant.empty()) continue;
                if (free.free(slot.index, "")) return make_transplant(*bank, slot.index);
            }
        }
        for (const PcgBankMap* bank : candidates) {
            auto protect = target_walk(protected_slots, bank->label, true);
            auto claims = target_walk(plan.claimed_targets, bank->label, true);
            auto occupants = target_walk(occupied, bank->label, true);
            FreeSlots free(states, *bank, true);
            for (std::size_t i = bank->slots.size(); i-- > 1;) {
                const PcgObjectSlot& slot = bank->slots[i];
                const auto index = static_cast<std::int64_t>(i);
                if (!fits(slot) || protect.contains(index)) continue;
                if (!free.free(index)) continue;
                if (claims.contains(index)) continue;
                const std::string_view claimed_name = occupant_at(occupants, index);
                if (!claimed_name.empty() && claimed_name != slot.name) continue;
                return make_transplant(*bank, index, strip_unicode(slot.name));
            }
        }
        return std::nullopt;
    }
};

}  // namespace

namespace {
constexpr std::string_view NAUTILUS_FOR_DUDERU_TAIL =
    " comes from a Nautilus set, and a Duderu cannot load sounds made for the Nautilus.";
}  // namespace

bool is_nautilus_for_duderu_note(std::string_view warning) {
    return warning.size() > NAUTILUS_FOR_DUDERU_TAIL.size() && warning.ends_with(NAUTILUS_FOR_DUDERU_TAIL);
}

bool is_routine_plan_note(std::string_view warning) {
    for (std::string_view head : {TRANSPLANT_NOTE_HEAD, HELPER_NOTE_HEAD}) {
        if (!warning.starts_with(head) || warning.find(TRANSPLANT_NOTE_VICTIM) == std::string_view::npos) continue;
        if (warning.ends_with(TRANSPLANT_NOTE_TAIL) || warning.ends_with(OWN_SET_NOTE_TAIL)) return true;
    }
    if (warning.starts_with("The base set is in ") && warning.find(", which matches the ") != std::string_view::npos)
        return true;
    // The Programs a placed Combination's parts or a Drum Track play travel with it, as they must.
    if (warning.starts_with("Added ") && (warning.find(" Program(s) played by Drum Tracks") != std::string_view::npos ||
                                          warning.ends_with(" Program(s) required by placed Combination timbres.")))
        return true;
    constexpr std::string_view REPLACING = " as chosen, replacing '";
    const std::size_t replacing = warning.rfind(REPLACING);
    if (replacing == std::string_view::npos || !warning.ends_with("'.") ||
        warning.find(": placed at ") == std::string_view::npos)
        return false;
    const std::size_t from = replacing + REPLACING.size();
    const std::string_view replaced = warning.substr(from, warning.size() - 2 - from);
    return replaced == "Init Program" || replaced == "Init Combination";
}

namespace {

// Steps 1 and the emptied base's Combinations: what no pin or room can place.
std::optional<PcgObjectAllocation> refused_outright(const PcgObjectKey& key, const std::string& base_path,
                                                    const PcgMergePlan& plan, const std::string& name) {
    // 1. A DUDERU cannot load a NAUTILUS sound, pinned or not.
    if (planned_model_profile(key.source_pcg_path, set_ref_in(plan.sets, key.source_pcg_path)) == "nautilus" &&
        planned_model_profile(base_path, set_ref_in(plan.sets, base_path)) == "duderu")
        return allocation(key, "blocked_nautilus_for_duderu", {}, -1, -1,
                          name + std::string(NAUTILUS_FOR_DUDERU_TAIL));

    // An emptied base that had no Init Combination still holds its set's own Combinations: a
    // Combination of the new set would ship beside them, so none is placed, pinned or not.
    if (key.object_type == "Combination" && !plan.combinations_kept_from.empty())
        return allocation(key, "blocked_bank_tag", {}, -1, -1,
                          name + " cannot be placed: " + your_set(plan.own_set) + " is built on " +
                              plan.combinations_kept_from +
                              ", which has no Init Combination to empty its Combination banks with, so they keep "
                              "their own Combinations and have no room for it.");
    return std::nullopt;
}

// Step 4: an object of the base that a Set List reaches where it is; a warning when it must move.
std::optional<PcgObjectAllocation> kept_in_base(const PcgObjectKey& key, const std::string& base_path,
                                                const PcgInventory& base_inventory, PcgMergePlan& plan,
                                                const std::string& name) {
    // 4. An object of the base itself stays where it is when a Set List can reach its bank.
    if (!key.variant.empty() || !planned_same_pcg_file(key.source_pcg_path, base_path)) return std::nullopt;
    const PcgBankMap* bank = find_bank(base_inventory, key.object_type, key.bank_label);
    if (!bank) {
        plan.errors.push_back("Base PCG has no " + key.object_type + " bank with device ID " + key.bank_label +
                              " for " + name + ".");
        return allocation(key, "missing_bank", key.bank_label, -1, key.slot_index);
    }
    if (bank->device_bank_id >= 0 && bank->device_bank_id <= SBK1_MAX_DEVICE_BANK_ID)
        return allocation(key, "in_place", bank->label, bank->bank_index, key.slot_index,
                          "Object already lives in the base PCG.");
    plan.warnings.push_back(name + ": lives in bank device ID " + std::to_string(bank->device_bank_id) +
                            ", which a Set List cannot reference — relocating a copy into a free bank.");
    return std::nullopt;
}

// Why a sound of the other keyboard, which travels only inside its whole bank, finds no bank of the
// base to take that bank, with what the user can do in the window.
// A Program no placement chose says what brought it (`played_by`, "" for a placed sound).
std::string whole_bank_refusal(const PcgObjectKey& key, const std::string& name, const std::string& base_path,
                               const PcgMergePlan& plan, const std::string& played_by) {
    const SetRef source_set = set_ref_in(plan.sets, key.source_pcg_path);
    const std::string from = detect_model_profile(key.source_pcg_path, source_set);
    const std::string to = detect_model_profile(base_path, set_ref_in(plan.sets, base_path));
    auto upper = [](const std::string& model) {
        return model == "duderu" ? std::string("DUDERU") : model == "nautilus" ? std::string("NAUTILUS") : model;
    };
    const std::string set = std::filesystem::path(key.source_pcg_path).stem().string();
    const std::optional<std::string> emptied = emptied_copy_source(base_path);
    const std::string base_set = std::filesystem::path(emptied ? *emptied : base_path).stem().string();
    const bool combination = key.object_type == "Combination";
    // The sentence names the sound's set itself.
    const std::string from_set = " (from " + set + ")";
    const std::string sound = name.ends_with(from_set) ? name.substr(0, name.size() - from_set.size()) : name;
    std::string text = sound + ", a " + key.object_type + " of your " + upper(from) + " set " + set +
                       (played_by.empty() ? std::string() : " that " + played_by + " plays") + ", cannot go into " + your_set(plan.own_set) + ": the " + upper(to) + " plays a " + upper(from) +
                       " sound only inside its whole bank" +
                       (combination ? ", with the whole Program banks its parts play," : "") + " and ";
    if (!plan.own_set.empty())
        text += "your set " + plan.own_set + " has no bank free to take " + (combination ? "them" : "it") +
                " whole (a bank holding none of your sounds). What you can do: free a bank of " + plan.own_set +
                " with Duplicates & unused, or place the sound into a new set instead, or ";
    else if (emptied)
        text += "every bank your new set has (the banks of your set " + base_set +
                ") is taken by the sounds placed before it. What you can do: take out sounds of other " + upper(from) +
                " banks, or ";
    else
        text += "every bank of " + base_set + ", the set your new set is built on, holds sounds of its own. What you "
                "can do: free a bank of " + base_set + " with Duplicates & unused, or ";
    return text + "load " + set + " on the " + upper(to) +
           " once (it converts the set as it loads), save it there, import the saved set and take the sound from it.";
}

// Whether the pinned bank of the base takes this record only inside its whole bank: a record of
// the other keyboard, of another size than the bank's.
bool whole_bank_only(const PcgObjectKey& key, const TargetSlot& pin, const PcgInventory& base_inventory,
                     const PcgMergePlan& plan, std::optional<std::int64_t> source_size) {
    if (!source_size) return false;
    const auto bank = std::find_if(base_inventory.bank_maps.begin(), base_inventory.bank_maps.end(), [&](const PcgBankMap& b) {
        return b.object_type == key.object_type && b.label == pin.first;
    });
    if (bank == base_inventory.bank_maps.end() || bank->object_size == *source_size) return false;
    const std::string from =
        family_keyboard(detect_model_profile(key.source_pcg_path, set_ref_in(plan.sets, key.source_pcg_path)));
    const std::string to =
        family_keyboard(detect_model_profile(base_inventory.path, set_ref_in(plan.sets, base_inventory.path)));
    return !from.empty() && !to.empty() && from != to;
}

// A sound of the other keyboard whose whole bank goes elsewhere than the bank chosen for it (that
// bank taken by another bank carried whole): told once, by the place it has now.
void tell_carried_elsewhere(const PcgObjectKey& key, const TargetSlot& pin, const PcgObjectAllocation& carried,
                            const PcgInventory& base_inventory, PcgMergePlan& plan, const std::string& name) {
    const std::string platform = detect_model_profile(base_inventory.path, set_ref_in(plan.sets, base_inventory.path));
    const auto named = [&](const std::string& label) {
        for (const PcgBankMap& bank : base_inventory.bank_maps)
            if (bank.object_type == key.object_type && bank.label == label) return keyboard_bank_name(bank, platform);
        return label;
    };
    const std::string now = named(carried.target_bank_label);
    plan.warnings.push_back(name + ": its whole bank goes into bank " + now + ", not into bank " + named(pin.first) +
                            " chosen for it, which another bank carried whole takes; it is at " + now + " " +
                            zero_padded(carried.target_slot_index) + ".");
    plan.pins_told.insert(key.name.empty() ? key.object_id() : key.name);
}

// Step 13: why no slot was found, as the plan tells it.
PcgObjectAllocation nothing_found(const PcgObjectKey& key, const PcgInventory& base_inventory,
                                  const PcgObjectSlot& source_slot, PcgMergePlan& plan, const std::string& name) {
    // 13. Nothing found: no room, or no slot of a size the record can be fitted to.
    const std::vector<const PcgBankMap*> typed = banks_for_type(base_inventory, key.object_type);
    const bool bank_fits = std::any_of(typed.begin(), typed.end(), [&](const PcgBankMap* bank) {
        return can_adapt_object_blob(key.object_type, source_slot.size, bank->object_size);
    });
    if (key.object_type == "Combination" && !bank_fits) {
        plan.warnings.push_back("Cannot transplant Combination " + name + ": cross-platform Combination records (" +
                                std::to_string(source_slot.size) +
                                " bytes) cannot be converted to the base PCG's format yet. This slot will be reported "
                                "as unsupported — place the individual Programs instead, or use a donor from the same "
                                "keyboard family.");
        return allocation(key, "blocked_size_mismatch");
    }
    const bool slot_fits = std::any_of(typed.begin(), typed.end(), [&](const PcgBankMap* bank) {
        return std::any_of(bank->slots.begin(), bank->slots.end(), [&](const PcgObjectSlot& slot) {
            return can_adapt_object_blob(key.object_type, source_slot.size, slot.size);
        });
    });
    if (slot_fits) {
        plan.warnings.push_back("No free " + key.object_type + " slot is available in the base PCG for " + name + ".");
        return allocation(key, "no_capacity");
    }
    plan.warnings.push_back("Cannot transplant " + name + ": source object is " + std::to_string(source_slot.size) +
                            " bytes and the base PCG has no compatible " + key.object_type +
                            " slot size for Duderu/Nautilus adaptation.");
    return allocation(key, "blocked_size_mismatch");
}

// The steps of allocate_object, which names afterwards the slot a pin set aside gives way to.
PcgObjectAllocation allocate_by_steps(const PcgObjectKey& key, const std::string& base_path,
                                      const PcgInventory& base_inventory, OccupiedTargets& occupied_targets,
                                      PcgMergePlan& plan, const std::set<TargetSlot>* protected_slots,
                                      OccupiedContent* occupied_content, std::optional<TargetSlot> pin, bool prefer_home,
                                      const std::string& shown_name, const std::string& played_by) {
    const std::string name = shown_name.empty() ? display_name(key) : shown_name;
    static const std::set<TargetSlot> none;
    const std::set<TargetSlot>& protect = protected_slots ? *protected_slots : none;

    if (std::optional<PcgObjectAllocation> refused = refused_outright(key, base_path, plan, name)) return *refused;

    // 2. The user's pin.
    const SetRef source_set = set_ref_in(plan.sets, key.source_pcg_path);
    const std::optional<std::int64_t> size = source_slot_size(key, source_set);
    std::optional<std::string> tag;
    if (pin) tag = source_bank_tag(key, source_set);
    // A sound of the other keyboard goes only inside its whole bank, at its own number: the carry
    // fixes its place, and its pin is judged only once that place is known.
    const bool carried_whole = pin && whole_bank_only(key, *pin, base_inventory, plan, size);
    // A sound of the base chosen at its own place there is kept where it is (step 4), not moved off
    // a slot its own presence protects.
    const PcgBankMap* home = pin && key.variant.empty() && planned_same_pcg_file(key.source_pcg_path, base_path)
                                 ? find_bank(base_inventory, key.object_type, key.bank_label)
                                 : nullptr;
    const bool pinned_home = home && home->label == pin->first && pin->second == key.slot_index;
    if (!carried_whole && !pinned_home)
        if (std::optional<PcgObjectAllocation> pinned = pinned_allocation(
                key, pin, base_inventory, occupied_targets, plan, protect, size, tag, prefer_home, name))
            return *pinned;

    // 3. A GM/ROM bank: the keyboard holds it already.
    if (is_gm_rom_bank_reference(key.object_type, key.bank_label)) {
        plan.warnings.push_back(name + ": references GM/ROM bank " + key.bank_label +
                                " — copied as-is (verify the sound on the device; ROM contents can differ between "
                                "Duderu and Nautilus).");
        return allocation(key, "rom_reference", key.bank_label, -1, key.slot_index,
                          "GM/ROM bank reference; the slot bytes are copied from the donor Set List.");
    }

    if (std::optional<PcgObjectAllocation> kept = kept_in_base(key, base_path, base_inventory, plan, name)) return *kept;

    // 5, 6. The donor bank and slot.
    std::shared_ptr<const PcgInventory> source_inventory = cached_pcg_inventory(key.source_pcg_path, source_set);
    const PcgBankMap* source_bank = find_bank(*source_inventory, key.object_type, key.bank_label);
    if (!source_bank) {
        plan.errors.push_back("Source PCG " + file_name_of(key.source_pcg_path) + " has no " + key.object_type +
                              " bank with device ID " + key.bank_label + " for " + name + ".");
        return allocation(key, "missing_source_bank", key.bank_label, -1, key.slot_index);
    }
    if (key.slot_index < 0 || key.slot_index >= static_cast<std::int64_t>(source_bank->slots.size())) {
        plan.errors.push_back("Source slot " + zero_padded(key.slot_index) + " is outside " + key.bank_label +
                              " for " + name + ".");
        return allocation(key, "missing_source_slot", key.bank_label, -1, -1);
    }

    // 7. The record and the name it will carry.
    const PcgObjectSlot& source_slot = source_bank->slots[static_cast<std::size_t>(key.slot_index)];
    std::string source_name = source_slot.name;
    if (!key.variant.empty())
        if (auto copy = plan.object_copies.find(key.object_id()); copy != plan.object_copies.end() &&
                                                                   !copy->second.name.empty())
            source_name = copy->second.name;

    // 8-10. The base banks that fit the donor bank's kind, reachable from a Set List.
    std::string source_tag = source_bank->source_tag.empty() ? bank_chunk_tag(key.bank_label) : source_bank->source_tag;
    std::vector<const PcgBankMap*> candidates =
        candidate_target_banks(base_inventory, key.object_type, source_tag, bank_number(key.bank_label));
    std::erase_if(candidates, [](const PcgBankMap* bank) {
        return bank->device_bank_id < 0 || bank->device_bank_id > SBK1_MAX_DEVICE_BANK_ID;
    });
    if (candidates.empty())
        return allocation(key, "blocked_bank_tag", {}, -1, -1,
                          "No matching " + key.object_type + " bank with tag " +
                              (source_tag.empty() ? std::string("unknown") : source_tag) +
                              " is available in the base PCG for " + name + ".");

    // 11. A record of another size travels inside its whole bank.
    const std::int64_t target_size = candidates.front()->object_size;
    if (source_slot.size != target_size) {
        if (std::optional<PcgObjectAllocation> carried = allocate_whole_bank_transplant(
                key, base_inventory, *source_inventory, *source_bank, occupied_targets, plan,
                carried_whole ? pin : std::nullopt)) {
            // The pin is told only where the carry puts the sound elsewhere: another number of the
            // bank chosen, or another bank, by where it is now.
            if (carried_whole && carried->target_bank_label != pin->first)
                tell_carried_elsewhere(key, *pin, *carried, base_inventory, plan, name);
            else if (carried_whole && carried->target_slot_index != pin->second)
                pinned_allocation(key, pin, base_inventory, occupied_targets, plan, protect, size, tag, prefer_home, name);
            return *carried;
        }
        plan.errors.push_back(whole_bank_refusal(key, name, base_path, plan, played_by));
        return allocation(key, "blocked_cross_platform");
    }

    // 12. A base slot. A Program no placement chose is written once however many copies of its set
    // play it: one of the same name and bytes given a slot already is played there.
    std::string helper;
    if (!played_by.empty() && key.variant.empty()) {
        helper = key.object_type + "\n" + strip_unicode(source_name) + "\n" + request_digest(plan, key, source_slot);
        if (auto written = plan.helpers_written.find(helper); written != plan.helpers_written.end())
            return allocation(key, "duplicate_reused", written->second.target_bank_label, written->second.target_bank_index,
                              written->second.target_slot_index,
                              "The same " + key.object_type + " as the one at " + written->second.target_bank_label + " " +
                                  zero_padded(written->second.target_slot_index) + " (identical object).");
    }
    OccupiedContent fresh_content;
    const std::string base_platform = planned_model_profile(base_path, set_ref_in(plan.sets, base_path));
    const SlotSearch search{key,
                            base_path,
                            base_inventory,
                            plan,
                            occupied_targets,
                            protect,
                            occupied_content ? *occupied_content : fresh_content,
                            plan_states(plan),
                            source_slot,
                            source_name,
                            candidates,
                            name,
                            base_platform,
                            played_by};
    if (std::optional<PcgObjectAllocation> found = prefer_home ? search.add_mode() : search.normal_mode()) {
        if (!helper.empty() && !is_blocked_status(found->status)) plan.helpers_written.emplace(helper, *found);
        return *found;
    }

    return nothing_found(key, base_inventory, source_slot, plan, name);
}

}  // namespace

PcgObjectAllocation allocate_object(const PcgObjectKey& key, const std::string& base_path,
                                    const PcgInventory& base_inventory, OccupiedTargets& occupied_targets,
                                    PcgMergePlan& plan, const std::set<TargetSlot>* protected_slots,
                                    OccupiedContent* occupied_content, std::optional<TargetSlot> pin, bool prefer_home,
                                    const std::string& shown_name, const std::string& played_by) {
    const std::size_t told_before = plan.warnings.size();
    PcgObjectAllocation out = allocate_by_steps(key, base_path, base_inventory, occupied_targets, plan, protected_slots,
                                                occupied_content, pin, prefer_home, shown_name, played_by);
    if (!pin || out.target_slot_index < 0 || is_blocked_status(out.status)) return out;
    // A pin set aside says which slot the export gives the sound instead, as every list names it.
    constexpr std::string_view ANOTHER = ", so the export gives it another slot.";
    std::string place;
    for (const PcgBankMap& bank : base_inventory.bank_maps)
        if (bank.object_type == key.object_type && bank.label == out.target_bank_label)
            place = keyboard_bank_name(bank, detect_model_profile(base_inventory.path, set_ref_in(plan.sets, base_inventory.path))) +
                    " " + zero_padded(out.target_slot_index);
    if (place.empty()) return out;
    for (std::size_t i = told_before; i < plan.warnings.size(); ++i)
        if (std::string& warning = plan.warnings[i]; warning.ends_with(ANOTHER))
            warning = warning.substr(0, warning.size() - ANOTHER.size()) + ", so the export gives it " + place + " instead.";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Pins

namespace {

// The keyboard's name of a bank label chosen over another base (one this base lacks), as the
// sound's own set or another set of the plan names that bank; the label itself when none does.
std::string chosen_bank_name(const PcgObjectKey& key, const std::string& label, const PcgMergePlan& plan) {
    std::vector<std::string> files{key.source_pcg_path};
    for (const auto& [file, set] : plan.sets)
        if (file != key.source_pcg_path) files.push_back(file);
    for (const std::string& file : files) {
        try {
            const SetRef set = set_ref_in(plan.sets, file);
            const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(file, set);
            for (const PcgBankMap& bank : inventory->bank_maps)
                if (bank.object_type == key.object_type && bank.label == label)
                    return keyboard_bank_name(bank, detect_model_profile(file, set));
        } catch (const std::exception& fault) {
            if (!is_file_or_value_fault(fault)) throw;
        }
    }
    return label;
}

}  // namespace

std::optional<PcgObjectAllocation> pinned_allocation(const PcgObjectKey& key, const std::optional<TargetSlot>& pin,
                                                     const PcgInventory& base_inventory,
                                                     OccupiedTargets& occupied_targets, PcgMergePlan& plan,
                                                     const std::set<TargetSlot>& protected_slots,
                                                     std::optional<std::int64_t> source_size,
                                                     const std::optional<std::string>& source_tag, bool add_mode,
                                                     const std::string& shown_name) {
    if (!pin) return std::nullopt;
    const std::string label = shown_name.empty() ? display_name(key) : shown_name;
    const auto& [pin_label, slot] = *pin;
    const std::string slot_text = zero_padded(slot);
    // One warning names why; the object is then placed by the ordinary rules. The pin's move is
    // then told, under the name the plan lists moved pins by.
    const std::string moved_name = key.name.empty() ? key.object_id() : key.name;
    auto set_aside = [&](const std::string& why) {
        plan.warnings.push_back(label + ": the slot chosen for it is " + why + ", so the export gives it another slot.");
        plan.pins_told.insert(moved_name);
        return std::nullopt;
    };
    const PcgBankMap* bank = nullptr;
    for (const PcgBankMap& candidate : base_inventory.bank_maps)
        if (candidate.object_type == key.object_type && candidate.label == pin_label) {
            bank = &candidate;
            break;
        }
    if (!bank) {
        // Named as the picker named it, and the sound by the set it comes from.
        const bool named = label.find(" (from ") != std::string::npos;  // a name two sets share says its set already
        plan.warnings.push_back(label + (named ? "" : " (from " + std::filesystem::path(key.source_pcg_path).stem().string() + ")") +
                                ": the slot chosen for it, " +
                                chosen_bank_name(key, pin_label, plan) + " " + slot_text +
                                ", is in a bank the set your new set is built on does not have, so the export gives it "
                                "another slot.");
        plan.pins_told.insert(moved_name);
        return std::nullopt;
    }
    // The place as the keyboard names it.
    const std::string bank_name = keyboard_bank_name(*bank, detect_model_profile(base_inventory.path, set_ref_in(plan.sets, base_inventory.path)));
    const std::string place = bank_name + " " + slot_text;
    if (source_size && *source_size != bank->object_size) {
        // Said as a musician knows it: a sound of the other keyboard, not a record's size.
        const std::string from = family_keyboard(
            detect_model_profile(key.source_pcg_path, set_ref_in(plan.sets, key.source_pcg_path)));
        const std::string to =
            family_keyboard(detect_model_profile(base_inventory.path, set_ref_in(plan.sets, base_inventory.path)));
        if (!from.empty() && !to.empty() && from != to)
            return set_aside(place + ", but the " + to + " takes a " + from + " " + key.object_type +
                             " only inside its whole bank, at its own number");
        return set_aside(place + ", but that bank cannot store a " + key.object_type + " of this kind");
    }
    // Slot 000 and the bank's size bind only a sound placed alone, judged after its record's size.
    if (slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size()))
        return set_aside(place + ", which is outside that bank (" + std::to_string(bank->slots.size()) + " slots)");
    if (slot == 0) return set_aside(bank_name + " 000, which carries the bank's identity and cannot hold a sound");
    if (source_tag && !source_tag->empty() && !bank->source_tag.empty() && *source_tag != bank->source_tag) {
        auto word = [](const std::string& tag) {
            std::string_view known = bank_type_name(tag);
            return known.empty() ? tag : std::string(known);
        };
        return set_aside(place + ", an " + word(bank->source_tag) + " bank, but it is an " +
                         word(*source_tag) + " " + key.object_type);
    }
    const TargetSlot target{bank->label, slot};
    // A slot already given to another object of this plan (an earlier pin or copy, a sound kept
    // from the base, or a bank carried whole) is never promised twice.
    const bool carried = std::any_of(plan.bank_transplants.begin(), plan.bank_transplants.end(), [&](const auto& t) {
        return t.object_type == bank->object_type && t.target_bank_label == bank->label;
    });
    if (protected_slots.contains(target) || plan.claimed_targets.contains(target) || carried ||
        reused_targets(plan).contains(target))
        return set_aside(place + ", but another sound in " + your_set(plan.own_set) + " needs that slot");
    // Adding to the user's own set never replaces one of the user's sounds.
    if (add_mode && !slot_free(plan_states(plan), *bank, slot))
        return set_aside(place + ", which holds one of your own sounds, and those are never replaced");

    const std::string replaced = occupant_of(occupied_targets, target);
    occupied_targets[target] = key.name.empty() ? "placed object" : key.name;
    plan.claimed_targets.insert(target);
    if (!replaced.empty())
        plan.warnings.push_back(label + ": placed at " + place + " as chosen, replacing '" + replaced + "'.");
    return allocation(key, "transplanted", bank->label, bank->bank_index, slot,
                      "Placed at " + bank->label + " " + slot_text + " as chosen" +
                          (replaced.empty() ? std::string(".") : ", replacing '" + replaced + "'."));
}

}  // namespace quorvex
