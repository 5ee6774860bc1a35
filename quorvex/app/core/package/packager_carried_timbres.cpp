// The Combinations of a bank carried whole whose timbres play, in the new set, another Program than
// the one their own set holds at that place, and the Programs whose Drum Track does: an Init
// Program, or whatever the keyboard keeps there. They travel as the keyboard made them, and are
// named, as a placed Combination's timbre or a placed Program's Drum Track is.
#include <filesystem>
#include <map>
#include <set>

#include "core/objects/hd1_kit_track_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/package/packager_build.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/bank_transfer.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "utils/text_format.hpp"

namespace quorvex::packager_detail {

namespace {

namespace fs = std::filesystem;
namespace timbres = hd1_timbre_decoding;

// The name a slot of the Program bank `device_bank_id` holds; absent when the file has no such bank
// or slot.
std::optional<std::string> program_name(const PcgInventory& inventory, std::int64_t device_bank_id, std::int64_t slot) {
    // Slots are matched by their index field, not by their position in the vector. A slot with a
    // blank name gives an empty string, which is not the same as absent. The name is stripped on
    // both sides of the later comparisons, so padding never makes two names differ.
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", device_bank_id);
    if (!bank) return std::nullopt;
    for (const PcgObjectSlot& held : bank->slots)
        if (held.index == slot) return std::string(strip_ascii(held.name));
    return std::nullopt;
}

// The bank a carried Combination named before the carry repointed it to `now`.
std::int64_t bank_before(const DevidMap& moved, std::int64_t now) {
    // The map runs from old bank to new, so this is a reverse search. With a pair 3 to 5, a timbre
    // now naming bank 5 gives 3, while bank 4, which no pair leads to, comes back as 4. A pair
    // that maps a bank to itself is passed over, and the first match in map order wins.
    for (const auto& [from, to] : moved)
        if (to == now && from != now) return from;
    return now;
}

// "1", "1 and 2", "1, 2 and 5".
std::string numbers_listed(const std::vector<int>& numbers) {
    std::string out;
    // The separator goes before each number: nothing before the first, " and " before the last, ",
    // " otherwise. An empty list gives an empty string.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        out += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return out;
}

}  // namespace

// Compares names, not sounds: for each timbre that plays, the Program name in the source set is
// set against the name now found at the place the timbre points to. Slot offsets come from the
// inventory but index into pcg_, so the two must describe the same bytes when this runs.
void PackageBuild::carried_bank_timbres() {
    if (plan_.bank_transplants.empty()) return;
    // Places filled by a Combination allocation, keyed by bank index rather than device bank id,
    // as the lookup below expects. A negative slot index means no place was given.
    std::set<std::pair<std::int64_t, std::int64_t>> brought;
    for (const PcgObjectAllocation& allocation : plan_.object_allocations)
        if (allocation.source.object_type == "Combination" && allocation.target_slot_index >= 0)
            brought.emplace(allocation.target_bank_index, allocation.target_slot_index);
    // Held for the whole loop, because the bank pointers found below point into this inventory.
    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    for (const PlannedBankTransplant& transplant : plan_.bank_transplants) {
        if (transplant.object_type == "Program") {
            carried_drum_tracks(transplant, *parsed);
            continue;
        }
        if (transplant.object_type != "Combination") continue;
        const PcgBankMap* bank = find_bank_by_device_id(*parsed, "Combination", transplant.target_device_bank_id);
        if (!bank) continue;
        const SetRef source = set_ref_in(plan_.sets, transplant.source_pcg_path);
        const std::shared_ptr<const PcgInventory> donor = cached_pcg_inventory(transplant.source_pcg_path, source);
        const std::string model = detect_model_profile(transplant.source_pcg_path, source);
        const std::string target_bank = korg_bank_name("Combination", transplant.target_device_bank_id, pcg_platform_);
        // Limits the names listed, not the count: with 11 Combinations found, 8 are named and the
        // message ends "; and 3 more".
        constexpr std::size_t SHOWN = 8;
        std::vector<std::string> named;
        std::size_t count = 0;
        for (const PcgObjectSlot& slot : bank->slots) {
            if (brought.contains({bank->bank_index, slot.index})) continue;
            if (bank_transfer::filler_names().contains(strip_ascii(slot.name))) continue;
            const auto at = static_cast<std::size_t>(slot.offset);
            const auto size = static_cast<std::size_t>(bank->object_size);
            // The sign is tested first: a negative offset cast to an unsigned size is huge, and
            // adding the size to it could wrap round to a small number that passes the second
            // test.
            if (slot.offset < 0 || at + size > pcg_.size()) continue;
            std::vector<int> astray;
            for (const timbres::CombiTimbre& timbre : timbres::decode_combi_timbres(ByteView(pcg_.data() + at, size))) {
                // A silent timbre changes nothing that is heard, and a bank id without a Program
                // ordinal cannot be looked up by name.
                if (!timbre.plays || !device_bank_id_to_ordinal("Program", timbre.device_bank_id)) continue;
                // The bytes already hold the repointed bank, so it is turned back before looking
                // in the source set. The slot number is used unchanged on both sides.
                const std::optional<std::string> made =
                    program_name(*donor, bank_before(transplant.program_devid_map, timbre.device_bank_id),
                                 timbre.program_slot);
                // A timbre its own set already plays an Init Program with plays as it did.
                if (!made || bank_transfer::filler_names().contains(*made)) continue;
                // A bank or slot that the new set lacks gives no name, which differs from any name
                // made, so that timbre is listed too. Timbre indexes start at 0 and are told from
                // 1.
                if (program_name(*parsed, timbre.device_bank_id, timbre.program_slot) != made)
                    astray.push_back(timbre.timbre_index + 1);
            }
            if (astray.empty()) continue;
            // Counted before the limit is tested, so Combinations past the eighth still reach the
            // total.
            if (++count > SHOWN) continue;
            const std::string name = std::string(strip_ascii(slot.name));
            named.push_back((name.empty() ? std::string("a Combination without a name") : name) + " (Combination " +
                            target_bank + " " + zero_padded(slot.index) + ", timbre" + (astray.size() > 1 ? "s " : " ") +
                            numbers_listed(astray) + ")");
        }
        if (named.empty()) continue;
        std::string listed = joined(named, "; ");
        if (count > named.size()) listed += "; and " + std::to_string(count - named.size()) + " more";
        // Singular or plural follows the full count, not the number of names shown.
        const bool one = count == 1;
        const std::string set = your_set(plan_.own_set);
        // The source bank is named by the model of the set it came from, the target bank by the
        // platform of the .PCG being built, since the two may label their banks differently.
        tell_user(std::string(one ? "A Combination" : "Combinations") + " of the whole bank " +
                  korg_bank_name("Combination", transplant.source_device_bank_id, model) + " of " +
                  fs::path(transplant.source_pcg_path).stem().string() + " that " + set +
                  " takes into Combination bank " + target_bank + " " + (one ? "plays" : "play") +
                  " Programs that are not in " + set + " in the timbres named, so those timbres play another sound "
                  "there (an Init Program, or what your keyboard holds at that place): " + listed + ".");
    }
}

// Works as the timbre check does, with one reference per Program, so there are no numbers to list.
// Slots filled by an allocation are not left out here: every slot without a filler name is
// checked.
void PackageBuild::carried_drum_tracks(const PlannedBankTransplant& transplant, const PcgInventory& parsed) {
    const PcgBankMap* bank = find_bank_by_device_id(parsed, "Program", transplant.target_device_bank_id);
    // Ends the work for this bank alone; the caller goes on to the next one carried.
    if (!bank) return;
    const SetRef source = set_ref_in(plan_.sets, transplant.source_pcg_path);
    const std::shared_ptr<const PcgInventory> donor = cached_pcg_inventory(transplant.source_pcg_path, source);
    const std::string target_bank = korg_bank_name("Program", transplant.target_device_bank_id, pcg_platform_);
    constexpr std::size_t SHOWN = 8;
    std::vector<std::string> named;
    std::size_t count = 0;
    for (const PcgObjectSlot& slot : bank->slots) {
        if (bank_transfer::filler_names().contains(strip_ascii(slot.name))) continue;
        const auto at = static_cast<std::size_t>(slot.offset);
        const auto size = static_cast<std::size_t>(bank->object_size);
        if (slot.offset < 0 || at + size > pcg_.size()) continue;
        const auto track = hd1_kit_track_decoding::drum_track_reference(ByteView(pcg_.data() + at, size));
        if (!track || !device_bank_id_to_ordinal("Program", track->device_bank_id)) continue;
        const std::optional<std::string> made = program_name(
            *donor, bank_before(transplant.program_devid_map, track->device_bank_id), track->program_slot);
        // Without a name in the source set there is nothing to compare with, and a filler there
        // means the Drum Track had no sound of its own to lose.
        if (!made || bank_transfer::filler_names().contains(*made)) continue;
        if (program_name(parsed, track->device_bank_id, track->program_slot) == made) continue;
        if (++count > SHOWN) continue;
        const std::string name = std::string(strip_ascii(slot.name));
        named.push_back((name.empty() ? std::string("a Program without a name") : name) + " (Program " + target_bank +
                        " " + zero_padded(slot.index) + ")");
    }
    if (named.empty()) return;
    std::string listed = joined(named, ", ");
    // The names are parted by commas here, so 10 Programs found read as 8 names " and 2 more".
    if (count > named.size()) listed += " and " + std::to_string(count - named.size()) + " more";
    const bool one = count == 1;
    const std::string set = your_set(plan_.own_set);
    tell_user(std::string(one ? "A Program" : "Programs") + " of the whole bank " +
              korg_bank_name("Program", transplant.source_device_bank_id,
                             detect_model_profile(transplant.source_pcg_path, source)) +
              " of " + fs::path(transplant.source_pcg_path).stem().string() + " that " + set +
              " takes into Program bank " + target_bank + " " + (one ? "plays a Drum Track Program" : "play Drum Track Programs") +
              " that " + (one ? "is" : "are") + " not in " + set + ", so " + (one ? "its Drum Track plays" : "their Drum Tracks play") +
              " another sound there (an Init Program, or what your keyboard holds at that place): " + listed + ".");
}

}  // namespace quorvex::packager_detail
