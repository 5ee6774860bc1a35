// Where the chosen sounds went in the user's own set, and which of them play samples that no
// User Sample Bank holds: two sections of an add-mode read-me.
#include "core/adding/set_adding.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/ksc_links.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr std::array<std::string_view, 2> REPORTED_KINDS{"Program", "Combination"};
// Statuses of objects this build put into the user's set ("in_place" ones were there already).
constexpr std::array<std::string_view, 3> ARRIVED{"transplanted", "duplicate_reused", "bank_transplanted"};

std::optional<std::int64_t> digits_number(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The source place in the labels of the keyboard the source .PCG was made on; "" when unknown.
// Each source .PCG is read as a file of the set the plan knows it by.
class SourcePlaces {
public:
    explicit SourcePlaces(const PcgMergePlan& plan) : plan_(plan) {}

    std::string place(const PcgObjectKey& source) {
        std::string label = strip_unicode(source.bank_label);
        std::optional<std::int64_t> id = digits_number(label);
        const SetRef set = set_ref_in(plan_.sets, source.source_pcg_path);
        if (!id) {
            const std::map<std::string, std::int64_t>& ids =
                source_device_ids(source.source_pcg_path, set, source.object_type);
            if (auto found = ids.find(label); found != ids.end()) id = found->second;
        }
        if (!id) return {};
        std::string bank = korg_bank_name(source.object_type, *id, model_of(source.source_pcg_path, set));
        if (bank.empty()) return {};
        return bank + " " + zero_padded(source.slot_index);
    }

private:
    // One header read per source file and report.
    const std::string& model_of(const std::string& path, const SetRef& set) {
        auto found = models_.find(path);
        if (found == models_.end()) found = models_.emplace(path, detect_model_profile(path, set)).first;
        return found->second;
    }
    const PcgMergePlan& plan_;
    std::map<std::string, std::string> models_;
};

// "INT-A" of "INT-A 005".
std::string bank_of_place(const std::string& place) {
    const std::size_t space = place.rfind(' ');
    return space == std::string::npos ? std::string() : place.substr(0, space);
}

// The banks of the plan's base by the names the keyboard gives them, for each kind.
std::set<std::string> base_bank_names(const PcgMergePlan& plan, std::string_view kind, std::string_view base_platform) {
    std::set<std::string> names;
    for (const auto& [label, id] : plan_target_device_ids(plan, kind))
        if (std::string name = korg_bank_name(std::string(kind), id, base_platform); !name.empty()) names.insert(name);
    return names;
}

// The own bank of a sound that went to `target` from `from`, when the base has that bank: an
// add-mode plan fills the sound's own bank first, so it went elsewhere because it was full.
std::string full_bank_of(const std::string& from, const std::string& target, const std::set<std::string>& base_banks) {
    const std::string own = bank_of_place(from);
    if (own.empty() || own == bank_of_place(target) || !base_banks.contains(own)) return {};
    return own;
}

}  // namespace

std::string full_own_bank(const PcgMergePlan& plan, const PcgObjectAllocation& allocation, std::string_view base_platform) {
    const PcgObjectKey& source = allocation.source;
    if (!among(REPORTED_KINDS, source.object_type) || allocation.status != "transplanted" ||
        allocation.target_slot_index < 0)
        return {};
    const std::map<std::string, std::int64_t> ids = plan_target_device_ids(plan, source.object_type);
    const auto target_id = ids.find(allocation.target_bank_label);
    if (target_id == ids.end()) return {};
    const std::string target = korg_bank_name(source.object_type, target_id->second, base_platform) + " " +
                               zero_padded(allocation.target_slot_index);
    SourcePlaces sources(plan);
    return full_bank_of(sources.place(source), target, base_bank_names(plan, source.object_type, base_platform));
}

std::vector<std::string> where_the_sounds_went(const PcgMergePlan& plan, std::string_view base_platform,
                                               const std::set<std::string>* chosen,
                                               const std::set<std::string>* banks_only,
                                               const std::map<std::string, std::string>* set_names) {
    std::map<std::string, std::map<std::string, std::int64_t>> targets;
    std::map<std::string, std::set<std::string>> base_banks;
    for (std::string_view kind : REPORTED_KINDS) {
        targets[std::string(kind)] = plan_target_device_ids(plan, kind);
        base_banks[std::string(kind)] = base_bank_names(plan, kind, base_platform);
    }

    // Each line's head ("Program Felt Piano"), the .PCG its sound came from, and the rest.
    struct Moved {
        std::string head;
        std::string from_set;
        std::string rest;
    };
    std::vector<Moved> moved;
    std::int64_t empty_inits = 0;
    SourcePlaces sources(plan);
    for (const PcgObjectAllocation& allocation : plan.object_allocations) {
        const PcgObjectKey& source = allocation.source;
        if (!among(REPORTED_KINDS, source.object_type)) continue;
        if (allocation.target_slot_index < 0 || !among(ARRIVED, allocation.status)) continue;
        const auto& ids = targets[source.object_type];
        auto target_id = ids.find(allocation.target_bank_label);
        if (target_id == ids.end()) continue;

        std::string bank = korg_bank_name(source.object_type, target_id->second, base_platform);
        if (bank.empty()) bank = allocation.target_bank_label;
        std::string target = bank + " " + zero_padded(allocation.target_slot_index);

        std::string name = strip_unicode(source.name);
        if (name.empty()) name = "(no name)";
        if (is_empty_slot_name(name) && !is_edited_init(source, set_ref_in(plan.sets, source.source_pcg_path))) {
            ++empty_inits;
            continue;
        }
        std::string line;
        if (allocation.status == "duplicate_reused") {
            line += ": already in your set at " + target;
        } else if (std::string from = sources.place(source); !from.empty() && from != target) {
            line += ": " + from + " -> " + target;
            // Its own bank first: it went elsewhere because that one had no free slot left.
            if (allocation.status == "transplanted")
                if (const std::string full = full_bank_of(from, target, base_banks[source.object_type]); !full.empty())
                    line += " (" + full + " was full)";
        } else {
            line += ": " + target;
        }
        // Not placed by the user: a Combination's Timbre or a Drum Track of a chosen sound plays it.
        PcgObjectKey plain = source;
        plain.variant.clear();
        const std::string id = plain.object_id();
        const std::string identity = object_identity(plain, plan.sets);
        const auto names = [&](const std::set<std::string>* ids) { return ids->contains(id) || ids->contains(identity); };
        if (chosen && !names(chosen))
            line += " (a sound you chose plays it, as a Combination's Timbre or a Drum Track)";
        else if (banks_only && names(banks_only))
            line += " (In banks only: no Set List slot plays it)";
        moved.push_back({source.object_type + " " + name, source.source_pcg_path, std::move(line)});
    }
    // Two sounds of one name from two sets are told apart by their sets' names.
    std::map<std::string, std::set<std::string>> sets_of;
    for (const Moved& line : moved) sets_of[line.head].insert(line.from_set);
    std::vector<std::string> lines;
    std::set<std::string> seen;
    for (const Moved& line : moved) {
        std::string head = line.head;
        if (set_names && sets_of[line.head].size() > 1)
            if (const auto set = set_names->find(line.from_set); set != set_names->end() && !set->second.empty())
                head += " of " + set->second;
        if (std::string text = head + line.rest; seen.insert(text).second) lines.push_back(std::move(text));
    }
    if (empty_inits > 0)
        lines.push_back("and " + std::to_string(empty_inits) + " empty Init slot(s) that a Combination's Timbres point to");
    return lines;
}

bool already_in_users_set(std::string_view allocation_status) {
    return allocation_status == "in_place" || allocation_status == "duplicate_reused";
}

bool has_user_sample_bank(const DonorRecord& donor) {
    return std::any_of(donor.ksc_files.begin(), donor.ksc_files.end(),
                       [&](const FileRecord& ksc) { return is_userbank_ksc(set_ref_for(donor, ksc), ksc.path); });
}

SoundsBySet sounds_without_a_user_sample_bank(const Project& project) {
    const DonorRecord* own = add_base_donor(project);
    SoundsBySet found;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty() || patch.required_file_paths.empty()) continue;
        auto donor = std::find_if(project.donor_records.begin(), project.donor_records.end(),
                                  [&](const DonorRecord& record) { return record.id == patch.donor_record_id; });
        if (donor == project.donor_records.end() || &*donor == own) continue;
        if (has_user_sample_bank(*donor)) continue;
        std::string name = strip_unicode(patch.name.empty() ? patch.id : patch.name);
        auto entry = std::find_if(found.begin(), found.end(), [&](const auto& e) { return e.first == donor->name; });
        if (entry == found.end()) entry = found.insert(found.end(), {donor->name, {}});
        entry->second.push_back(std::move(name));
    }
    return found;
}

}  // namespace quorvex
