#include "core/package/packager_samples.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/donor_userbanks.hpp"
#include "core/sets/imported_set_folders.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/twin_copies.hpp"
#include "core/sets/donor_renames.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_text.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/flush_below.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "files/folder/held_acts.hpp"

namespace quorvex {

namespace {

std::string sound_name(const PatchSelection& patch) {
    if (!patch.custom_name.empty()) return patch.custom_name;
    return patch.name.empty() ? std::string("unnamed") : patch.name;
}

bool is_sample_file(const fs::path& path) {
    const std::string suffix = lower_name(name_suffix(path.filename().string()));
    return suffix == ".kmp" || suffix == ".ksf";
}

const DonorRecord* donor_by_id(const Project& project, std::string_view id) {
    for (const DonorRecord& donor : project.donor_records)
        if (donor.id == id) return &donor;
    return nullptr;
}

// The set whose folder holds the file, as the one answer to which set a place is in tells it; the
// sound's own set first, as resolution may have found a file in another set that completed a
// multisample. None for the folder a set was copied from: its files are no set's to read.
const DonorRecord* owner_of(const Project& project, const fs::path& path, std::string_view preferred) {
    const std::optional<ImportedSetFolder> found = imported_set_holding_file(project, path, preferred);
    if (!found || found->copied_from) return nullptr;
    return donor_by_id(project, found->set_id);
}

bool safe_component(const std::string& name) {
    try {
        refuse_unsafe_file_name(name);
    } catch (const ValueError&) {
        return false;
    }
    return true;
}

// The number a text of decimal digits alone spells (surrounding blanks ignored); none otherwise.
std::optional<std::int64_t> trimmed_digits_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct Shipped {
    std::size_t index;        // into plan.copies
    std::string sha;          // computed when a second source claims the name
    std::string sound;
    std::string set_name;
};

// The digest of a set's file, read through a descriptor opened from beneath the set's folder.
std::string set_member_sha256(HeldSetRoots& roots, const fs::path& root, std::string_view set_id, const fs::path& path) {
    return sha256_of_open_file(path, roots.of(root, set_id).open(path, std::numeric_limits<std::uint64_t>::max()));
}

// The status of a set's file, as the descriptor opened beneath the set's folder gives it.
struct stat set_member_status(HeldSetRoots& roots, const fs::path& root, std::string_view set_id, const fs::path& path) {
    const UniqueFd fd = roots.of(root, set_id).open(path, std::numeric_limits<std::uint64_t>::max());
    return held_status(fd, path);
}

// The size of a set's file, opened so.
std::uint64_t set_member_bytes(HeldSetRoots& roots, const fs::path& root, std::string_view set_id, const fs::path& path) {
    return static_cast<std::uint64_t>(set_member_status(roots, root, set_id, path).st_size);
}

// What is at a sample's path, reached from beneath the folder of the set that holds it.
struct SampleLook {
    // None when nothing can be looked at there (a file outside every set's folder, a link or a
    // mount leading out of it: what the import left out is never read), else its size when it is
    // a regular file. Something that is not a file is still planned, so that the plan refuses it
    // by name instead of calling it missing.
    std::optional<std::optional<std::uint64_t>> entry;
    std::optional<FileIdentity> identity;  // of the regular file found
    std::string left_out;                  // a link leading out of its set's folder: the sentence saying so
};

SampleLook sample_look(const Project& project, HeldSetRoots& roots, const fs::path& path, std::string_view donor_id) {
    SampleLook look;
    const DonorRecord* owner = owner_of(project, path, donor_id);
    if (!owner || path.native().find('\0') != std::string::npos) return look;
    try {
        const struct stat status = set_member_status(roots, owner->root_path, owner->id, path);
        look.entry = std::optional<std::uint64_t>(static_cast<std::uint64_t>(status.st_size));
        look.identity = identity_of(status);
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() != FileRefusal::Reason::Outside) look.entry = std::optional<std::uint64_t>();
        else look.left_out = refusal.what();
    } catch (const FileError& fault) {
        // The computer's fault (out of open files, a failing drive) is no sample missing.
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
    }
    return look;
}

// The samples a step needs, each looked at once: a spelling once, and a file that several
// spellings reach ("./" or ".." on the way) one need, told by the identity its descriptor gives.
class SampleNeeds {
public:
    SampleNeeds(const Project& project, std::vector<SampleNeed>& needs) : project_(project), needs_(needs) {
        for (const SampleNeed& need : needs_) taken_.emplace(sample_file_key(need), need.donor_id);
    }

    // The sample at `path` that `sound` of the set `donor_id` plays: added to the needs unless
    // that set's need of the file is there already; its words for `missing` when it is not found.
    // `donor` is the set's record, asked which set the file is of only for a need not taken yet
    // (that answer walks the file's way).
    std::optional<std::string> take(const fs::path& path, std::string_view donor_id, const std::string& sound,
                                    const std::string& set_name, const DonorRecord* donor) {
        auto [known, fresh] = looked_.try_emplace(std::pair(path.string(), std::string(donor_id)));
        if (fresh) known->second = sample_look(project_, roots_, path, donor_id);
        const SampleLook& look = known->second;
        if (!look.entry) return missing_sample_words(path, look.left_out);
        SampleNeed need{path, sound, set_name, std::string(donor_id), *look.entry, SetRef{}, path, look.identity};
        if (taken_.emplace(sample_file_key(need), need.donor_id).second) {
            if (donor) {
                need.name = name_of(*donor, path);
                need.set = set_ref_for(*donor, need.name);
            }
            needs_.push_back(std::move(need));
        }
        return std::nullopt;
    }

private:
    // The name below the set's folder its record keeps at `path`; `path` where it keeps none.
    fs::path name_of(const DonorRecord& donor, const fs::path& path) {
        auto [names, fresh] = names_.try_emplace(donor.id);
        if (fresh)
            for (const SharedList<FileRecord>* list :
                 {&donor.pcg_files, &donor.ksc_files, &donor.kmp_files, &donor.ksf_files, &donor.other_files})
                for (const FileRecord& record : *list) names->second.try_emplace(record.path, name_in_set(donor, record));
        const auto found = names->second.find(path.native());
        return found == names->second.end() ? path : found->second;
    }

    static std::string missing_sample_words(const fs::path& path, const std::string& left_out) {
        return left_out.empty() ? path.filename().string() + " not found" : left_out;
    }

    const Project& project_;
    std::vector<SampleNeed>& needs_;
    HeldSetRoots roots_;  // each set's folder opened once for all its samples
    // Sounds of one set share its multisamples: each spelling is looked at once for them all, and
    // each sound still tells what it misses.
    std::map<std::pair<std::string, std::string>, SampleLook> looked_;
    std::set<std::pair<SampleFileKey, std::string>> taken_;
    std::map<std::string, std::map<std::string, fs::path>> names_;  // by set id, the record's whole paths
};

}  // namespace

Json SampleCopyPlan::to_json() const {
    Json list = Json::array();
    for (const SampleCopy& copy : copies)
        list.push_back(Json::object({{"source", copy.source.string()},
                                     {"destination", copy.destination},
                                     {"donorId", copy.donor_id},
                                     {"bytes", copy.bytes},
                                     {"ships", copy.ships}}));
    Json out = Json::object();
    out["copyOperations"] = std::move(list);
    out["renames"] = Json(renames);
    out["collisions"] = Json(blocking);
    return out;
}

ExportCopyPlan SampleCopyPlan::export_plan() const {
    ExportCopyPlan out;
    for (const SampleCopy& copy : copies)
        out.copy_operations.push_back({copy.source.string(), copy.destination, copy.donor_id});
    return out;
}

SampleFileKey sample_file_key(const SampleNeed& need) {
    if (need.identity) return {std::pair(need.identity->device, need.identity->inode), {}};
    return {std::nullopt, need.path.string()};
}

std::vector<SampleNeed> required_sample_files(const Project& project, std::vector<std::string>& missing) {
    std::vector<SampleNeed> needs;
    SampleNeeds samples(project, needs);
    const ProjectSetNames set_names(project);
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        const DonorRecord* donor = donor_by_id(project, patch.donor_record_id);
        const std::string set_name = donor ? set_names.of(*donor) : patch.source_donor_name;
        if (patch.resolution_status == "samples_missing")
            missing.push_back(sound_name(patch) + " (set " + set_name + "): some of its samples not found");
        for (const std::string& text : patch.required_file_paths) {
            const fs::path path(text);
            if (!is_sample_file(path)) continue;
            const std::optional<std::string> lacking = samples.take(path, patch.donor_record_id, sound_name(patch), set_name, donor);
            if (lacking) missing.push_back(sound_name(patch) + " (set " + set_name + "): " + *lacking);
        }
    }
    return needs;
}

void add_companion_sample_files(Project& project, const PcgMergePlan& plan, std::vector<SampleNeed>& needs,
                                std::vector<std::string>& missing) {
    // Each carried Program asks its .PCG's banks: the file is stamped once for them all, as in the
    // planning run that chose them.
    const InventoryRunScope inventories(plan.sets);
    // (the .PCG's place key, device bank id, slot) of every placed Program: resolution already
    // reached them.
    using Place = std::tuple<std::string, std::int64_t, std::int64_t>;
    // Told by the place the folder held for its set gives, never by the path's spelling.
    std::map<std::pair<std::string, std::string>, std::string> keys;
    auto resolved = [&keys](const std::string& path, const SetRef& set) -> const std::string& {
        auto [known, fresh] = keys.try_emplace(std::pair(path, set.set_id));
        if (fresh) known->second = set_file_place(set, path);
        return known->second;
    };
    std::set<Place> placed;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        const std::optional<std::int64_t> bank = trimmed_digits_number(patch.source_reference_bank);
        const std::optional<std::int64_t> slot = trimmed_digits_number(patch.source_reference_slot);
        if (!bank || !slot) continue;
        const std::filesystem::path name = name_in_set(patch, patch.source_pcg_path);
        placed.emplace(resolved(name.string(), set_ref_for(set_ref_of(patch), name)), *bank, *slot);
    }
    SampleNeeds samples(project, needs);
    std::set<Place> probed;
    // The set an object's .PCG belongs to, asked once per file: the set that recorded that very
    // file, else the first whose .PCG holds the same bytes (the set copied elsewhere). The other
    // sets' files are opened only when no set recorded it.
    std::map<std::string, DonorRecord*> owners;
    auto owner_of_pcg = [&](const std::string& source) {
        auto [found, fresh] = owners.try_emplace(source, nullptr);
        if (!fresh) return found->second;
        for (DonorRecord& candidate : project.donor_records)
            for (const FileRecord& pcg : candidate.pcg_files)
                if (!found->second && pcg.path == source) found->second = &candidate;
        const SetFileIn planned = set_file_in(plan.sets, source);
        for (DonorRecord& candidate : project.donor_records)
            for (const FileRecord& pcg : candidate.pcg_files)
                if (!found->second &&
                    same_pcg_file(set_ref_for(candidate, pcg), name_in_set(candidate, pcg), planned.set, planned.name))
                    found->second = &candidate;
        return found->second;
    };
    for (const PcgObjectAllocation& allocation : plan.object_allocations) {
        const PcgObjectKey& key = allocation.source;
        if (key.object_type != "Program" || allocation.target_slot_index < 0 ||
            std::find(CARRIED_STATUSES.begin(), CARRIED_STATUSES.end(), allocation.status) == CARRIED_STATUSES.end())
            continue;
        DonorRecord* donor = owner_of_pcg(key.source_pcg_path);
        if (!donor) continue;
        const SetRef donor_set = set_ref_for(*donor, key.source_pcg_path);
        const std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(key.source_pcg_path, donor_set);
        const PcgBankMap* bank = inventory ? find_bank(*inventory, "Program", key.bank_label) : nullptr;
        if (!bank || bank->device_bank_id < 0) continue;
        const Place place{resolved(key.source_pcg_path, donor_set), bank->device_bank_id, key.slot_index};
        if (placed.contains(place) || !probed.insert(place).second) continue;
        // A stand-in placement of the Program, resolved as its set's sounds are.
        PatchSelection probe;
        probe.id = "probe";
        probe.type = "Program";
        probe.donor_record_id = donor->id;
        probe.name = key.name;
        snapshot_patch_source(probe, *donor, fs::path(key.source_pcg_path).filename().string(), "", "", "Program",
                              std::to_string(bank->device_bank_id), std::to_string(key.slot_index), key.name);
        probe.source_pcg_path = key.source_pcg_path;
        const std::vector<ResolvedFile> files = resolve_patch_files(project, *donor, probe);
        const std::string sound = key.name.empty() ? std::string("unnamed") : key.name;
        if (probe.resolution_status == "samples_missing")
            missing.push_back(sound + " (set " + donor->name + "): some of its samples not found");
        for (const ResolvedFile& file : files) {
            const fs::path path(file.path);
            if (!is_sample_file(path)) continue;
            const std::optional<std::string> lacking = samples.take(path, donor->id, sound, donor->name, donor);
            if (lacking) missing.push_back(sound + " (set " + donor->name + "): " + *lacking);
        }
    }
}

SampleCopyPlan plan_sample_copies(const Project& project, const std::vector<SampleNeed>& needs, std::string_view slug) {
    SampleCopyPlan plan;
    std::map<std::string, std::shared_ptr<DonorRenames>> renames;
    std::map<std::string, Shipped> by_key;  // lower-cased destination -> first entry
    std::set<std::pair<SampleFileKey, std::string>> planned;  // (source file, owner)
    std::set<std::string> refused;
    HeldSetRoots roots;  // each set's folder opened once for all its samples
    for (const SampleNeed& need : needs) {
        const DonorRecord* owner = owner_of(project, need.path, need.donor_id);
        if (!owner) owner = donor_by_id(project, need.donor_id);
        if (!owner) continue;
        if (!planned.emplace(sample_file_key(need), owner->id).second) continue;
        std::shared_ptr<DonorRenames>& record = renames[owner->id];
        if (!record) record = donor_renames(*owner);
        std::vector<std::string> parts;
        const bool kmp = lower_name(name_suffix(need.path.filename().string())) == ".kmp";
        if (!kmp) parts.push_back(record->ship_folder(need.path.parent_path()));
        parts.push_back(record->ship_name(need.path));
        std::string destination(slug);
        bool safe = true;
        for (const std::string& part : parts) {
            safe = safe && safe_component(part);
            destination += "/" + part;
        }
        if (!safe) {
            if (refused.insert(need.path.string()).second)
                plan.blocking.push_back("'" + need.sound + "' (" + need.set_name + ") needs the sample file '" +
                                        need.path.filename().string() +
                                        "', whose name cannot be written into " + your_set(project) +
                                        ". Rename the file in its set, or swap the sound.");
            continue;
        }
        // A folder, a pipe or a device in a sample's place is refused by name, never opened.
        std::uint64_t bytes = 0;
        try {
            // A file found a moment ago is not looked at again; anything else is, and refused by name.
            bytes = need.bytes ? *need.bytes : set_member_bytes(roots, owner->root_path, owner->id, need.path);
        } catch (const FileRefusal& refusal) {
            if (refused.insert(need.path.string()).second)
                plan.blocking.push_back("'" + need.sound + "' (" + need.set_name + ") cannot be exported: " +
                                        refusal.what() + " Put the sample file back in its set, or swap the sound.");
            continue;
        }
        SampleCopy copy{need.path, destination, owner->id, bytes, true, std::nullopt, std::nullopt, owner->root_path};
        const std::string key = lower_name(destination);
        auto found = by_key.find(key);
        if (found != by_key.end()) {
            Shipped& first = found->second;
            SampleCopy& first_copy = plan.copies[first.index];
            bool same = first_copy.bytes == bytes;
            if (same && first_copy.source != need.path) {
                if (first.sha.empty()) first.sha = set_member_sha256(roots, first_copy.root, first_copy.donor_id, first_copy.source);
                same = set_member_sha256(roots, owner->root_path, owner->id, need.path) == first.sha;
            }
            if (!same) {
                plan.blocking.push_back("Two of your sets bring different sample files that would both be " +
                                        final_name(destination) + ": '" + first.sound + "' (" + first.set_name +
                                        ") and '" + need.sound + "' (" + need.set_name + "). Swap one of the sounds.");
                continue;
            }
            copy.ships = false;
            plan.copies.push_back(std::move(copy));
            continue;
        }
        if (need.path.filename().string() != parts.back() ||
            (!kmp && need.path.parent_path().filename().string() != parts.front()))
            plan.renames.push_back(need.path.string() + " -> " + destination);
        if (kmp) plan.kmp_names.push_back(parts.back());
        plan.bytes += bytes;
        by_key.emplace(key, Shipped{plan.copies.size(), {}, need.sound, need.set_name});
        plan.copies.push_back(std::move(copy));
    }
    return plan;
}

namespace {

// The stem with its closing digits made `number`, three digits at least; a stem without closing
// digits keeps its name, which claims no number.
std::string renumbered_stem(const std::string& stem, std::int64_t number) {
    std::size_t end = stem.size();
    while (end > 0 && stem[end - 1] >= '0' && stem[end - 1] <= '9') --end;
    if (end == stem.size()) return stem;
    std::string digits = std::to_string(number);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return stem.substr(0, end) + digits;
}

constexpr std::int64_t HIGHEST_SHIPPED_NUMBER = 999;

}  // namespace

void renumber_claimed_twice(SampleCopyPlan& plan, std::string_view slug) {
    // Each shipped .KMP once (by destination), with its number, in plan order.
    struct Claim {
        std::string key;  // lower-cased destination
        std::int64_t number;
    };
    std::vector<Claim> claims;
    std::set<std::int64_t> used;
    std::set<std::string> destinations;
    // Each copy's destination lower-cased, kept beside it as it moves: asked of every copy for
    // every claim.
    std::vector<std::string> lowered;
    lowered.reserve(plan.copies.size());
    for (const SampleCopy& copy : plan.copies) {
        lowered.push_back(lower_name(copy.destination));
        destinations.insert(lowered.back());
        if (!copy.ships || lower_name(name_suffix(copy.destination)) != ".kmp") continue;
        // Only a number the file carries can be changed; the keyboard loads it under that one.
        const std::optional<std::uint32_t> number = kmp_number(copy.source, copy.source_set());
        if (!number || *number == 0) continue;
        claims.push_back({lowered.back(), *number});
        used.insert(*number);
    }
    std::set<std::int64_t> kept;
    std::int64_t next = 1;
    for (const Claim& claim : claims) {
        if (kept.insert(claim.number).second) continue;
        // Taken by an earlier file: the lowest number no shipped file carries, whose name is free.
        std::optional<std::int64_t> fresh;
        std::string old_path;
        std::string new_stem;
        for (std::size_t at = 0; at < plan.copies.size(); ++at)
            if (lowered[at] == claim.key) old_path = plan.copies[at].destination;
        const std::string old_name = final_name(old_path);
        const std::string old_stem = old_name.substr(0, old_name.size() - 4);
        for (std::int64_t candidate = next; candidate <= HIGHEST_SHIPPED_NUMBER && !fresh; ++candidate) {
            if (used.contains(candidate)) continue;
            new_stem = renumbered_stem(old_stem, candidate);
            const std::string folder = std::string(slug) + "/" + new_stem;
            // A destination below that folder sorts first among those that begin with its name.
            const std::string inside = lower_name(folder) + "/";
            const auto below = destinations.lower_bound(inside);
            if (new_stem != old_stem && (destinations.contains(lower_name(folder + old_name.substr(old_name.size() - 4))) ||
                                         (below != destinations.end() && below->starts_with(inside))))
                continue;
            fresh = candidate;
        }
        if (!fresh) continue;
        next = *fresh + 1;
        used.insert(*fresh);
        kept.insert(claim.number);
        plan.settled.insert(claim.number);
        const std::string new_name = new_stem + old_name.substr(old_name.size() - 4);
        const std::string old_folder = lower_name(std::string(slug) + "/" + old_stem + "/");
        const std::string new_folder = std::string(slug) + "/" + new_stem + "/";
        std::string owner;
        for (std::size_t at = 0; at < plan.copies.size(); ++at) {
            SampleCopy& copy = plan.copies[at];
            if (lowered[at] != claim.key) continue;
            copy.destination = std::string(slug) + "/" + new_name;
            lowered[at] = lower_name(copy.destination);
            copy.number = static_cast<std::uint32_t>(*fresh);
            if (copy.ships) owner = copy.donor_id;
        }
        // Its samples move with it into the folder named like it.
        for (std::size_t at = 0; at < plan.copies.size(); ++at) {
            SampleCopy& copy = plan.copies[at];
            if (copy.donor_id != owner || !lowered[at].starts_with(old_folder)) continue;
            copy.destination = new_folder + copy.destination.substr(old_folder.size());
            lowered[at] = lower_name(copy.destination);
        }
        for (std::string& name : plan.kmp_names)
            if (name == old_name) name = new_name;
        destinations.insert(lower_name(std::string(slug) + "/" + new_name));
        plan.renumbered.push_back("multisample " + std::to_string(claim.number) + " (" + old_name + ") ships as " +
                                  std::to_string(*fresh) + " (" + new_name + ")");
    }
}

std::string classify_cross_donor_index_clash(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, SetRef>> files;
    files.reserve(paths.size());
    for (const std::string& path : paths) files.emplace_back(path, SetRef{});
    return classify_set_files_index_clash(files);
}

std::string classify_set_files_index_clash(const std::vector<std::pair<std::string, SetRef>>& files) {
    std::map<std::string, SetRef> unique;
    for (const auto& [path, set] : files) unique.try_emplace(path, set);
    std::set<std::string> names;
    for (const auto& [path, set] : unique) names.insert(lower_name(fs::path(path).filename().string()));
    if (names.size() > 1) return "reroute";
    std::set<std::string> digests;
    for (const auto& [path, set] : unique) {
        try {
            digests.insert(digest_set_file(set, path));
        } catch (const std::exception& fault) {
            if (!is_os_error(fault)) throw;
            return "clash";
        }
    }
    return digests.size() < 2 ? "same" : "clash";
}

namespace {

// A needed .KMP as the user knows it: the multisample's own name in quotes, its file's name when it
// holds none.
std::string multisample_called(const SampleNeed& need) {
    const KmpInfo info = read_kmp(need.name, need.set);
    return "'" + (info.name.empty() ? need.path.stem().string() : info.name) + "'";
}

}  // namespace

PrecopyNumberCheck precopy_number_check(const std::vector<SampleNeed>& needs,
                                        const std::map<std::string, std::string>& donor_banks, bool check_runs,
                                        const std::set<std::int64_t>& settled) {
    std::vector<std::int64_t> numbers;  // in order of first claim
    std::map<std::int64_t, std::vector<const SampleNeed*>> claims;
    for (const SampleNeed& need : needs) {
        if (lower_name(name_suffix(need.path.filename().string())) != ".kmp") continue;
        std::optional<std::int64_t> number;
        if (const std::optional<std::uint32_t> carried = kmp_number(need.name, need.set)) number = *carried;
        else number = donor_userbanks::kmp_index(need.path.stem().string());
        if (!number) continue;
        auto [entry, fresh] = claims.try_emplace(*number);
        if (fresh) numbers.push_back(*number);
        entry->second.push_back(&need);
    }
    PrecopyNumberCheck out;
    for (std::int64_t number : numbers) {
        const std::vector<const SampleNeed*>& claimed = claims[number];
        std::set<std::string> sets;
        std::vector<std::pair<std::string, SetRef>> files;
        for (const SampleNeed* need : claimed) {
            sets.insert(need->donor_id);
            files.emplace_back(need->path.string(), need->set);
        }
        if (sets.size() < 2 || settled.contains(number) || classify_set_files_index_clash(files) != "reroute") continue;
        bool blocked = false;
        for (const SampleNeed* need : claimed) {
            if (!check_runs || donor_banks.contains(need->donor_id)) continue;
            // Without a bank of its own, the sound can only play what the package ships under the
            // number, and that is another set's file.
            const auto other = std::find_if(claimed.begin(), claimed.end(), [&](const SampleNeed* candidate) {
                return candidate->donor_id != need->donor_id &&
                       lower_name(candidate->path.filename().string()) != lower_name(need->path.filename().string());
            });
            if (other == claimed.end()) continue;
            out.blocking.push_back("'" + need->sound + "' would play the multisample " + multisample_called(**other) +
                                   " of the set '" + (*other)->set_name + "' in place of its own " +
                                   multisample_called(*need) + ": its set '" + need->set_name +
                                   "' has no User Sample Bank of its own to keep its samples apart. Swap one of the "
                                   "sounds.");
            blocked = true;
        }
        if (blocked) continue;
        std::vector<std::string> set_names;
        std::vector<std::string> multisamples;  // each set's, by its name
        for (const SampleNeed* need : claimed)
            if (std::find(set_names.begin(), set_names.end(), need->set_name) == set_names.end()) {
                set_names.push_back(need->set_name);
                multisamples.push_back(multisample_called(*need));
            }
        auto listed = [](const std::vector<std::string>& items, bool quoted) {
            std::string joined;
            for (std::size_t i = 0; i < items.size(); ++i)
                joined += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + (quoted ? "'" + items[i] + "'" : items[i]);
            return joined;
        };
        out.warnings.push_back("The sets " + listed(set_names, true) +
                               " each bring their own multisample under one number: " + listed(multisamples, false) +
                               ". Their sounds keep playing them from their own sets' User Sample Banks, so load those "
                               "banks with your new set.");
    }
    return out;
}

std::string root_ksc_text(std::string_view package_id, const std::vector<std::string>& exs_bank_lines,
                          std::vector<std::string> kmp_names) {
    std::stable_sort(kmp_names.begin(), kmp_names.end(),
                     [](const std::string& a, const std::string& b) { return lower_name(a) < lower_name(b); });
    std::string out = "#KORG Script Version 1.0\r\n#v2\r\n#uuid:" + std::string(package_id) + "\r\n";
    for (const std::string& line : exs_bank_lines) out += line + "\r\n";
    for (const std::string& name : kmp_names) out += name + "\r\n";
    for (const std::string& name : kmp_names) out += "#>User.0.2." + name + "\r\n";
    return out;
}

std::vector<std::string> exs_bank_lines(const std::vector<std::pair<fs::path, SetRef>>& scripts) {
    std::vector<std::string> lines;
    std::set<std::int64_t> numbers;
    for (const auto& [script, set] : scripts) {
        KscText text;
        try {
            text = read_ksc_text(script, set);
        } catch (const std::exception& fault) {
            // An unreadable script brings no bank line; its files are checked elsewhere.
            if (is_os_error(fault) || dynamic_cast<const FileRefusal*>(&fault)) continue;
            throw;
        }
        for (const KscLine& line : text.of_kind({ksc::EXS_BANK}))
            if (line.exs && numbers.insert(*line.exs).second) lines.emplace_back(line.content());
    }
    return lines;
}

namespace {

// Copies run side by side: one stream per file leaves the disk idle between files, while a few
// keep it busy without thrashing a spinning disk.
constexpr std::size_t SAMPLE_COPY_WORKERS = 4;

bool is_multisample_file(const fs::path& path) { return lower_name(path.extension().string()) == ".kmp"; }

// The bytes of `set`'s .KMP `source` with the number it carries made `number`.
Bytes renumbered_kmp(const SetRef& set, const fs::path& source, std::uint32_t number) {
    Bytes data = read_set_file(set, source, SetFileKind::Kmp);
    const std::size_t at = as_text(data).find("MNO1");
    if (at == std::string_view::npos || at + 12 > data.size())
        throw ValueError("The multisample " + source.filename().string() + " carries no number to change.");
    for (int i = 0; i < 4; ++i) data[at + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (24 - 8 * i));
    return data;
}

}  // namespace

// What the copy workers share with the thread that waits for them.
struct SampleCopyRun::Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;                 // the next job to take
    std::vector<std::uint64_t> finished;  // bytes of each finished file, in finishing order
    std::size_t multisamples_done = 0;
    std::exception_ptr fault;             // the first fault; the others stop taking files
    bool stop = false;
};

SampleCopyRun::SampleCopyRun(PackageFileSystem& files, const SampleCopyPlan& plan, const Dir& package_dir)
    : files_(files), package_dir_(package_dir.copy()), queue_(std::make_unique<Queue>()) {
    std::vector<const SampleCopy*> others;
    std::set<fs::path> folders;
    // Folders first, here, so that the workers only copy: each made beneath the one above it.
    for (const SampleCopy& copy : plan.copies) {
        if (!copy.ships) continue;
        const fs::path to = fs::path(copy.destination);
        if (folders.insert(to.parent_path()).second && !to.parent_path().empty()) {
            (void)package_dir_.make_folders(to.parent_path());
        }
        (is_multisample_file(to) ? jobs_ : others).push_back(&copy);
        copied_.push_back(fs::path(copy.destination).string());
        total_bytes_ += copy.bytes;
    }
    multisamples_ = jobs_.size();
    jobs_.insert(jobs_.end(), others.begin(), others.end());
    // Asked of the package folder once: its drive is every copy's.
    if (const std::optional<struct stat> folder = held_status(package_dir_))
        digests_wanted_ = identity_cannot_tell_a_rewrite(identity_of(*folder));
    digests_.resize(jobs_.size());
    const std::size_t threads =
        std::min({SAMPLE_COPY_WORKERS, std::max<std::size_t>(std::thread::hardware_concurrency(), 1), jobs_.size()});
    workers_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
        // A thread that could not start (no room for one, or for its state) leaves the others.
        // Fewer workers copy as well, only slower; with none, this thread copies every file.
        if (workers_.empty()) work();
    }
}

SampleCopyRun::~SampleCopyRun() { join(); }

void SampleCopyRun::work() {
    Queue& queue = *queue_;
    while (true) {
        std::size_t index = 0;
        {
            std::lock_guard<std::mutex> hold(queue.lock);
            if (queue.stop || queue.next == jobs_.size()) break;
            index = queue.next++;
        }
        const SampleCopy& copy = *jobs_[index];
        try {
            const fs::path written = fs::path(copy.destination);
            // Written below the package's folder held, through its descriptor.
            if (copy.number) {
                // Read beneath the folder held for its set, never by its path's spelling.
                const Bytes bytes = renumbered_kmp(copy.source_set(), copy.source, *copy.number);
                files_.write_file(package_dir_, written, bytes);
                if (digests_wanted_) digests_[index] = sha256_hex(ByteView(bytes));
            } else if (copy.lines) {
                std::string text;
                for (const std::string& line : *copy.lines) text += line + "\r\n";
                files_.write_text(package_dir_, written, text);
                if (digests_wanted_) digests_[index] = sha256_hex(ByteView(std::string_view(text)));
            } else {
                // The source opened from beneath its set's folder, then read through that descriptor.
                CopySource source = copy_source(copy.source_set(), copy.source);
                source.planned = copy.bytes;
                // The digest is of the bytes the copy wrote, within its plan, taken as it copies
                // them: the source is not read again, and one written on since lends it nothing.
                std::optional<CopiedBytesDigest> copied;
                if (digests_wanted_) copied.emplace();
                files_.copy_file(source, package_dir_, written);
                if (copied) digests_[index] = copied->digest();
            }
            // The disk works while the .PCG is made; the flush before promotion still decides. A
            // flush here instead would hold every rename of the later steps behind its journal commit.
            start_write_back_in(package_dir_, written);
        } catch (...) {
            std::lock_guard<std::mutex> hold(queue.lock);
            if (!queue.fault) queue.fault = std::current_exception();
            queue.stop = true;
            queue.changed.notify_all();
            break;
        }
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.finished.push_back(copy.bytes);
        if (index < multisamples_) ++queue.multisamples_done;
        queue.changed.notify_all();
    }
}

std::map<std::string, std::string> SampleCopyRun::written_digests() const {
    std::map<std::string, std::string> digests;
    for (std::size_t at = 0; at < jobs_.size(); ++at)
        if (!digests_[at].empty()) digests.emplace(fs::path(jobs_[at]->destination).generic_string(), digests_[at]);
    return digests;
}

bool SampleCopyRun::tell(const SampleCopyProgress& progress) {
    std::vector<std::uint64_t> fresh;
    bool settled = false;
    {
        std::lock_guard<std::mutex> hold(queue_->lock);
        fresh.assign(queue_->finished.begin() + static_cast<std::ptrdiff_t>(told_), queue_->finished.end());
        settled = queue_->fault || told_ + fresh.size() == jobs_.size();
    }
    for (const std::uint64_t bytes : fresh) {
        told_bytes_ += bytes;
        ++told_;
        if (progress) progress(told_, jobs_.size(), told_bytes_, total_bytes_);
    }
    return settled;
}

void SampleCopyRun::wait_for_multisamples() {
    {
        std::unique_lock<std::mutex> hold(queue_->lock);
        queue_->changed.wait(hold, [&] { return queue_->fault || queue_->multisamples_done == multisamples_; });
    }
    rethrow_fault();
}

void SampleCopyRun::finish(const SampleCopyProgress& progress) {
    // Progress is told here, on the caller's thread, once per file in finishing order.
    while (!tell(progress)) {
        std::unique_lock<std::mutex> hold(queue_->lock);
        queue_->changed.wait(hold, [&] { return queue_->fault || queue_->finished.size() > told_; });
    }
    join();
    rethrow_fault();
}

std::exception_ptr SampleCopyRun::stop() noexcept {
    join();
    return queue_->fault;
}

void SampleCopyRun::join() noexcept {
    {
        std::lock_guard<std::mutex> hold(queue_->lock);
        if (queue_->finished.size() < jobs_.size()) queue_->stop = true;
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void SampleCopyRun::rethrow_fault() {
    std::exception_ptr fault;
    {
        std::lock_guard<std::mutex> hold(queue_->lock);
        fault = queue_->fault;
    }
    if (!fault) return;
    join();
    std::rethrow_exception(fault);
}

std::vector<std::string> copy_sample_files(PackageFileSystem& files, const SampleCopyPlan& plan,
                                           const Dir& package_dir, const SampleCopyProgress& progress) {
    SampleCopyRun run(files, plan, package_dir);
    run.finish(progress);
    return run.copied();
}

}  // namespace quorvex
