// A Set List slot the keyboard resolves by the sound's name plays whichever object of that name it
// meets: once the set holds two different sounds of one name (a bank carried whole may bring a
// second one), that slot could play either, and the export refuses it in words.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/package/packager_build.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/planning/bank_transfer.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/own_set.hpp"
#include "utils/text_format.hpp"

namespace quorvex::packager_detail {

namespace {

// A hexadecimal digit's value, either case.
int hex_value(char c) noexcept { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The four bytes of a reference as the reader shows them ("1F 02 00 00"); absent when they do not read.
std::optional<SlotReference> reference_of(std::string_view hex) {
    SlotReference out{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < hex.size() && count < out.size()) {
        while (at < hex.size() && hex[at] == ' ') ++at;
        if (at + 2 > hex.size() || !is_ascii_hex_digit(hex[at]) || !is_ascii_hex_digit(hex[at + 1])) return std::nullopt;
        out[count++] = static_cast<std::uint8_t>(hex_value(hex[at]) * 16 + hex_value(hex[at + 1]));
        at += 2;
    }
    if (count != out.size()) return std::nullopt;
    return out;
}

// Whether a list's bytes hold a reference the keyboard resolves by name in any of its slots. Read
// from the bytes the slots were parsed from, at each slot's reference (the record's first four
// bytes in SDB1, bytes 24 to 27 in SBK1), one record apart: most lists hold none, and their parsed
// slots, hundreds of bytes each, are then not walked. A reference past the bytes is walked.
bool may_play_by_name(ByteView pcg, const PcgSetListMap& list) {
    if (list.slots.empty()) return false;
    const std::int64_t first = list.slots.front().offset + (list.storage == "SBK1" ? SBK1_SLOT_TYPE_OFFSET : 0);
    const std::int64_t stride = list.slot_record_size;
    const auto count = static_cast<std::int64_t>(list.slots.size());
    if (first < 0 || stride <= 0 || list.slots.back().offset - list.slots.front().offset != (count - 1) * stride ||
        first + (count - 1) * stride + 4 > static_cast<std::int64_t>(pcg.size()))
        return true;
    for (std::int64_t k = 0; k < count; ++k)
        if (is_opaque_shared_reference(pcg.sub(static_cast<std::size_t>(first + k * stride), 4))) return true;
    return false;
}

struct Named {
    std::string type;
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    ByteView sound;  // the record past its bank's identity tag
};

}  // namespace

void PackageBuild::namesake_slots() {
    // From here to the checksum step the steps change the bytes through changed_pcg alone (the
    // Sampling Mode's relocation before may move them): their writer may write them meanwhile.
    lend_working_copy();
    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    // The slots the keyboard resolves by name, in the order they are told: only their names can
    // meet a namesake, so only the sounds of those names are gathered.
    struct ByName {
        std::int64_t list = 0;
        std::int64_t slot = 0;
        std::string_view name;
    };
    std::vector<ByName> by_name_slots;
    std::set<std::string_view> wanted;
    for (const auto* maps : {&parsed->set_list_maps, &parsed->set_list_bank_maps})
        for (const PcgSetListMap& list : *maps) {
            if (!may_play_by_name(ByteView(pcg_), list)) continue;
            for (const PcgSetListSlot& slot : list.slots) {
                const std::optional<SlotReference> reference = reference_of(slot.reference_hex);
                if (!reference || !is_opaque_shared_reference(ByteView(reference->data(), reference->size()))) continue;
                by_name_slots.push_back({list.index, slot.index, strip_ascii(slot.name)});
                wanted.insert(by_name_slots.back().name);
            }
        }
    if (wanted.empty()) return;
    std::map<std::string_view, std::vector<Named>> by_name;
    for (const PcgBankMap& bank : parsed->bank_maps) {
        if (bank.object_type != "Program" && bank.object_type != "Combination") continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            const std::string_view name = strip_ascii(slot.name);
            if (!wanted.contains(name) || bank_transfer::filler_names().contains(name)) continue;
            const auto at = static_cast<std::size_t>(slot.offset);
            const auto size = static_cast<std::size_t>(bank.object_size);
            if (slot.offset < 0 || size <= 4 || at + size > pcg_.size()) continue;
            by_name[name].push_back({bank.object_type, bank.device_bank_id, slot.index,
                                     ByteView(pcg_.data() + at + 4, size - 4)});
        }
    }
    std::set<std::pair<std::int64_t, std::int64_t>> told;
    for (const ByName& slot : by_name_slots) {
        const auto found = by_name.find(slot.name);
        if (found == by_name.end() || found->second.size() < 2) continue;
        // The same sound twice plays the same wherever the keyboard finds it.
        std::vector<const Named*> different{&found->second.front()};
        for (const Named& other : found->second)
            if (std::none_of(different.begin(), different.end(),
                             [&](const Named* seen) { return seen->sound == other.sound; }))
                different.push_back(&other);
        if (different.size() < 2 || !told.emplace(slot.list, slot.slot).second) continue;
        std::vector<std::string> places;
        for (const Named* named : different)
            places.push_back(named->type + " " + place_text(named->type, named->device_bank_id, named->slot,
                                                             pcg_platform_));
        const std::string set = your_set(plan_.own_set);
        block("Set List " + zero_padded(slot.list) + " slot " + zero_padded(slot.slot) + " plays '" +
              std::string(found->first) + "' by its name, and " + set + " would hold " +
              std::to_string(different.size()) + " different sounds of that name (" + joined(places, ", ") +
              "): the keyboard could play either there. What you can do: take out the sound whose whole bank "
              "brings the other one, or give one of them another name.");
    }
}

}  // namespace quorvex::packager_detail
