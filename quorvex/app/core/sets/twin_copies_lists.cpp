// Whole target Set Lists: lookup, duplication, deletion and sorting by name.
#include "core/sets/twin_copies.hpp"

#include <algorithm>
#include <set>

#include "core/pcg/korg_strings.hpp"
#include "core/sets/own_set.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

constexpr std::size_t LIST_NAME_CHARS = 24;
constexpr std::int64_t LAST_SET_LIST = 127;

// Expects `key` already padded as set_list_key returns it, since only the patch's own index is
// normalised here.
bool on_list(const PatchSelection& patch, const std::string& key) {
    return patch.target_bank == "SETLIST" && set_list_key(patch.target_set_list_index) == key;
}

// Digits as a number that saturates: slot texts of absurd length still order last.
std::int64_t slot_number(std::string_view digits) {
    std::int64_t value = 0;
    // The cutoff leaves room for one more digit: 922337203685477579 * 10 + 9 still fits. INT64_MAX
    // itself lies above the cutoff, so a saturated value stays there through the remaining digits.
    for (char c : digits) value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (c - '0');
    return value;
}

// Digit runs without leading zeros compare by length, then digit by digit.
bool number_less(const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

}  // namespace

// Returns the padded key that callers then use for lookups and comparisons. A null, zero or empty
// index means "000", and a key with no list behind it throws.
std::string require_target_set_list(Project& project, const Json& index) {
    std::string key = set_list_key(index);
    if (!project.get_target_set_list(key)) throw ValueError("Set List " + key + " does not exist in this project.");
    return key;
}

DuplicatedSetList duplicate_target_set_list(Project& project, const Json& source_index, std::string_view name,
                                            const Json& target_index) {
    const std::string source_key = require_target_set_list(project, source_index);
    std::int64_t index = 0;
    if (target_index.is_null()) {
        index = project.next_target_set_list_index();
    } else {
        index = to_whole_number(target_index);
        if (index < 0 || index > LAST_SET_LIST)
            throw ValueError("There is no Set List " + std::to_string(index) + ": a keyboard has Set Lists 000 to 127.");
        project.ensure_target_set_lists();
        for (const TargetSetList& list : project.target_set_lists)
            if (list.index == index)
                throw ValueError("Set List " + zero_padded(index) + " is in use: delete it first, or write to another number.");
    }
    const std::string new_key = zero_padded(index);
    const TargetSetList& source = *project.get_target_set_list(source_key);
    // The suffix is cut with the name: a 19-character source name still keeps all of " copy" (19 +
    // 5 = 24), a longer one loses the end of it.
    std::string new_name(utf8_prefix(strip_unicode(name), LIST_NAME_CHARS));
    if (new_name.empty()) new_name = std::string(utf8_prefix(source.name + " copy", LIST_NAME_CHARS));

    // Slot texts are gathered up front because copy_target_slot replaces and grows
    // project.patches, which would break a loop running over it.
    std::vector<std::string> slots;
    for (const PatchSelection& patch : project.patches)
        if (on_list(patch, source_key)) slots.push_back(patch.target_slot);
    // Every copy must be allowed before the list is added, so a refusal leaves no partial copy.
    for (const std::string& slot : slots) refuse_locked_slot(project, "SETLIST", Json(new_key), Json(slot));

    // Copied out before the push_back below: growing target_set_lists may move its elements, so
    // `source` must not be read after that.
    std::optional<Json> settings;
    if (source.settings && !source.settings->empty()) settings = *source.settings;
    // The list has to exist before the copies are made, because copy_target_slot takes the label
    // of each copy from the name of the destination list.
    project.target_set_lists.push_back(TargetSetList{index, new_name, std::move(settings)});
    for (const std::string& slot : slots) copy_target_slot(project, source_key, slot, new_key, slot);
    project.touch();
    return {index, new_name, static_cast<std::int64_t>(slots.size())};
}

DeletedSetList delete_target_set_list(Project& project, const Json& index) {
    const std::string key = require_target_set_list(project, index);
    if (project.target_set_lists.size() <= 1)
        throw ValueError("This is the only Set List in the project \u2014 a project must keep one. Rename it, or add another "
                         "before deleting this one.");
    // The name is copied now, as the list it belongs to is erased further down.
    DeletedSetList deleted{project.get_target_set_list(key)->name, 0};
    // Ids of the erased placements, kept so that the dependencies recorded for them can go too;
    // otherwise those would point at placements that no longer exist.
    std::set<std::string> removed;
    std::erase_if(project.patches, [&](const PatchSelection& patch) {
        if (!on_list(patch, key)) return false;
        removed.insert(patch.id);
        ++deleted.placements;
        return true;
    });
    if (deleted.placements > 0)
        std::erase_if(project.dependencies, [&](const Dependency& dependency) { return removed.contains(dependency.source_patch_id); });
    std::erase_if(project.target_set_lists, [&](const TargetSetList& list) { return zero_padded(list.index) == key; });
    project.touch();
    return deleted;
}

// Even positions hold text and odd ones hold digits, so equal positions compare like with like.
// When one key is the start of the other, the shorter goes first: "pad" before "pad2".
bool NaturalKey::operator<(const NaturalKey& other) const {
    const std::size_t common = std::min(parts.size(), other.parts.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (parts[i] == other.parts[i]) continue;
        return i % 2 == 0 ? parts[i] < other.parts[i] : number_less(parts[i], other.parts[i]);
    }
    return parts.size() < other.parts.size();
}

// Cuts the case-folded text into alternating text and digit parts, starting and ending with text
// even if that is empty. "Pad 10" gives "pad ", "10", "" and "808 Kit" gives "", "808", " kit". So
// "Pad 2" sorts before "Pad 10", as the one-digit run is shorter.
NaturalKey natural_key(std::string_view text) {
    const std::string folded = casefold(text);
    NaturalKey key;
    std::size_t at = 0;
    while (true) {
        std::size_t digits = at;
        while (digits < folded.size() && !is_ascii_digit(folded[digits])) ++digits;
        key.parts.push_back(folded.substr(at, digits - at));
        if (digits == folded.size()) break;
        std::size_t end = digits;
        while (end < folded.size() && is_ascii_digit(folded[end])) ++end;
        // Stops one short of the end so that a run of zeros keeps a digit: "000" becomes "0" and
        // "007" becomes "7". number_less relies on this when it compares lengths.
        std::size_t first = digits;
        while (first + 1 < end && folded[first] == '0') ++first;
        key.parts.push_back(folded.substr(first, end - first));
        at = end;
    }
    return key;
}

std::string slot_sort_name(const PatchSelection& patch) {
    return keyboard_name({patch.custom_name, patch.slot_display_text, patch.name});
}

// An empty result means the list may be sorted. `index` must be the padded key, since the output
// setting is padded before the two are compared.
std::string sort_refusal(const Project& project, std::string_view index) {
    const std::string into = strip_unicode(project.output.add_into_set_list);
    if (into.empty() || project.output.build_mode != "add") return {};
    if (zero_padded(into) != index) return {};
    return "Set List " + std::string(index) + " is your own Set List: your sounds keep their slots there, so we do not sort it.";
}

Json SlotMove::to_json() const {
    Json out = Json::object();
    out["name"] = name;
    out["from"] = from;
    out["to"] = to;
    return out;
}

// Returns how many slots change and the full plan, which also lists the sounds that stay where
// they are. Both refusals come before any change to the project.
std::pair<std::int64_t, std::vector<SlotMove>> sort_target_slots(Project& project, const Json& index, const Json& by) {
    if (!by.is_string() || by.get<std::string>() != "name") throw ValueError("We cannot sort by '" + json_str(by) + "'.");
    const std::string key = require_target_set_list(project, index);
    if (std::string refusal = sort_refusal(project, key); !refusal.empty()) throw ValueError(refusal);

    struct Entry {
        // A position in project.patches, which stays usable because sorting reorders the entries
        // and not the patches.
        std::size_t patch;
        std::int64_t slot;
        std::string name;
        NaturalKey order;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < project.patches.size(); ++i) {
        const PatchSelection& patch = project.patches[i];
        const std::string bank = patch.target_bank.empty() ? "SETLIST" : patch.target_bank;
        if (bank != "SETLIST" || set_list_key(patch.target_set_list_index) != key) continue;
        const std::string slot = strip_unicode(patch.target_slot);
        // A placement whose slot is blank or not a plain number keeps it and takes no part in the
        // numbering.
        if (slot.empty() || !std::all_of(slot.begin(), slot.end(), [](char c) { return is_ascii_digit(c); })) continue;
        std::string name = slot_sort_name(patch);
        NaturalKey order = natural_key(name);
        entries.push_back({i, slot_number(slot), std::move(name), std::move(order)});
    }
    // Slot order first, then name: the second sort is stable, so sounds with equal names keep
    // their slot order. Swapping the two would leave the list ordered by slot.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.slot < b.slot; });
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });

    std::vector<SlotMove> moves;
    std::int64_t changed = 0;
    // The position in the sorted order becomes the new slot, which closes gaps: sounds in slots 4,
    // 9 and 20 end up in 0, 1 and 2.
    for (std::size_t position = 0; position < entries.size(); ++position) {
        moves.push_back({entries[position].name, entries[position].slot, static_cast<std::int64_t>(position)});
        if (moves.back().from != moves.back().to) ++changed;
    }
    if (changed == 0) return {0, moves};

    const TargetSetList* list = project.get_target_set_list(key);
    const std::string base = list ? list->name : std::string("SETLIST");
    for (std::size_t position = 0; position < entries.size(); ++position) {
        PatchSelection& patch = project.patches[entries[position].patch];
        const std::string slot = zero_padded(static_cast<std::int64_t>(position));
        // Compares text where the count above compares numbers, so a slot spelled "7" that stays
        // at 7 is still rewritten in padded form if other sounds move.
        if (patch.target_slot == slot) continue;
        // When the source Set List is known but its slot is not, the old target slot is recorded
        // as the source slot before it is overwritten.
        if (!strip_unicode(patch.source_set_list_index).empty() && strip_unicode(patch.source_set_list_slot).empty())
            patch.source_set_list_slot = patch.target_slot;
        patch.target_slot = slot;
        patch.target_label = base + " " + slot;
    }
    project.touch();
    return {changed, moves};
}

}  // namespace quorvex
