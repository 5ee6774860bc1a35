/*
 * Turns a placement into a sound name and a place text, and puts both into the JSON rows that
 * replies carry. Both list methods work in two passes: they first look for a pinned bank among the
 * placements and fetch the bank names if there is one, then word each place through sound_where
 * with that one table. The class holds just references to the project state and the log, so each
 * call words places from the project as it stands then.
 */
#include "service/project/placed_sounds.hpp"

#include <algorithm>

#include "core/platform/model_profile.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/planning/sound_place.hpp"
#include "service/project/project_state.hpp"
#include "utils/faults.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Sort key for a slot text that gives no usable number: an empty slot sorts after slot 12 of the
// same list.
constexpr std::int64_t NOT_A_SLOT = 999;

// ASCII digits only, and at least one, so a sign, a space or an empty text never reaches
// std::stoll.
bool is_number(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t slot_order(const PatchSelection& patch) {
    std::string slot = strip_unicode(patch.target_slot);
    if (!is_number(slot)) return NOT_A_SLOT;
    std::string digits = three_digit_text(slot);
    // Any 18 digits fit a signed 64-bit integer; a longer text could make std::stoll throw, so it
    // takes the fallback key.
    return digits.size() > 18 ? NOT_A_SLOT : std::stoll(digits);
}

}  // namespace

bool is_bank_only(const PatchSelection& patch) { return placed_in_banks_only(patch); }

std::string PlacedSounds::sound_name(const PatchSelection& patch) {
    // The first field that is not empty decides, and it is tested before trimming: a custom name
    // of blanks alone gives "unnamed" and the later fields are not tried.
    for (const std::string* field : {&patch.custom_name, &patch.slot_display_text, &patch.name, &patch.source_reference_name}) {
        if (field->empty()) continue;
        std::string name = strip_unicode(*field);
        return name.empty() ? "unnamed" : name;
    }
    return "unnamed";
}

std::string PlacedSounds::sound_where(const PatchSelection& patch,
                                     const std::optional<std::map<std::string, std::string>>& bank_names) {
    return placed_sound_where(patch, target_platform(state_.project().output.target_device),
                              [&] { return bank_names ? *bank_names : this->bank_names(); });
}

std::string PlacedSounds::sound_place_words(const PatchSelection& patch) {
    std::string place = sound_where(patch);
    // "In banks only" is the name of the page's list, not words of a sentence.
    constexpr std::string_view BANKS_ONLY = "In banks only, ";
    if (place.starts_with(BANKS_ONLY)) place.erase(0, BANKS_ONLY.size());
    return place;
}

std::map<std::string, std::string> PlacedSounds::bank_names() {
    try {
        return korg_bank_names(state_.project());
    } catch (const std::exception& fault) {
        // A place text never fails for want of bank names; it shows the pinned label instead.
        log_event(log_, "bank_names_warn", Json::object({{"error", own_fault_name(fault)}}));
        return {};
    }
}

// The pointers must not be null. Extras are matched to sounds by their index in `patches`, before
// the rows are sorted.
Json PlacedSounds::describe_sounds(const std::vector<const PatchSelection*>& patches, const Json& extras) {
    bool needs_table = std::any_of(patches.begin(), patches.end(), [](const PatchSelection* p) { return has_pinned_bank(*p); });
    std::map<std::string, std::string> table = needs_table ? bank_names() : std::map<std::string, std::string>();
    bool merge_extras = json_truthy(extras);
    struct Row {
        Json row;
        bool bank_only;
        std::string set_list;
        std::int64_t slot;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const PatchSelection& patch = *patches[i];
        bool bank_only = is_bank_only(patch);
        Json row = Json::object();
        row["name"] = sound_name(patch);
        row["where"] = sound_where(patch, table);
        row["bankOnly"] = bank_only;
        row["setList"] = bank_only ? std::string() : placed_set_list_text(patch);
        if (merge_extras) {
            // Checked sound by sound: extras longer than `patches` pass, and shorter ones throw at
            // the first sound without a map.
            if (!extras.is_array() || i >= extras.size() || !extras[i].is_object())
                throw TypeError("extras must hold one map per placed sound");
            // Merged last, so an extra named like a built-in key, such as "where", replaces it in
            // the row but does not change the sort.
            for (const auto& [key, value] : extras[i].items()) row[key] = value;
        }
        rows.push_back(Row{std::move(row), bank_only, placed_set_list_text(patch), slot_order(patch)});
    }
    // False sorts before true, which puts the bank-only rows last. Set Lists compare as text and
    // slots as numbers, so slot "4" comes before "12"; equal rows keep the caller's order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.bank_only, a.set_list, a.slot) < std::tie(b.bank_only, b.set_list, b.slot);
    });
    Json out = Json::array();
    for (Row& row : rows) out.push_back(std::move(row.row));
    return out;
}

Json& PlacedSounds::with_where(Json& sounds) {
    std::map<std::string, const PatchSelection*> by_id;
    // These pointers reach into the project's own patches, so the list must not change while they
    // are in use. Of patches sharing an id, the last one wins.
    for (const PatchSelection& patch : state_.project().patches) by_id[patch.id] = &patch;
    std::vector<const PatchSelection*> found;
    for (const Json& sound : sounds) {
        const Json& id = sound.is_object() ? sound.value("patchId", Json()) : Json();
        auto placement = by_id.find(json_truthy(id) ? json_str(id) : std::string());
        // A record without a placement still adds a null, which keeps `found` in step with
        // `sounds` for the loop below.
        found.push_back(placement != by_id.end() ? placement->second : nullptr);
    }
    bool needs_table = std::any_of(found.begin(), found.end(), [](const PatchSelection* p) { return p && has_pinned_bank(*p); });
    std::map<std::string, std::string> table = needs_table ? bank_names() : std::map<std::string, std::string>();
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        Json& sound = sounds[i];
        if (found[i]) {
            sound["where"] = sound_where(*found[i], table);
            continue;
        }
        // With no placement to ask, the place comes from the record's own fields: one holding just
        // slot "004" reads "Set List 000, slot 004".
        Json set_list = sound.value("setList", Json("000"));
        Json slot = sound.value("slot", Json(""));
        sound["where"] = "Set List " + json_str(set_list) + ", slot " + json_str(slot);
    }
    return sounds;
}

}  // namespace quorvex
