// The package builder when the new sounds are added into the user's own set: the libraries' own
// files carried beside the .PCG when the user chose "carry", and the read-me of such a set.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <system_error>
#include <tuple>

#include "core/package/packager_build.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/adding/set_adding.hpp"
#include "core/export/loading_guide.hpp"
#include "core/pcg/bank_pruning.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/platform/model_profile.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/samples/decoded_references.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/kept_set_reads.hpp"
#include "core/samples/sample_catalog.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/held_set_files.hpp"
#include "files/sets/set_folder_scope.hpp"
#include "utils/faults.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/folder/looks_below.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "utils/text_format.hpp"

namespace quorvex::packager_detail {

namespace {

// More than any read-me this builder writes.
constexpr std::uint64_t READ_ME_MAX_BYTES = 16u << 20;

// Folders of the package that a library's folder must never merge into.
const std::set<std::string>& reserved_folders() {
    static const std::set<std::string> names{"logs", "reports"};
    return names;
}

// The "/"-joined name of the library's file `file` below its folder, found by the identities of
// the folders on the file's way (set_folder_way: through a link, in other letters on exFAT, below
// the folder renamed since); none when it lies in no folder of the library's or a part could lead
// out of the folder.
std::optional<std::string> name_in_library(const DonorRecord& library, const std::string& file) {
    const std::optional<SetFolderWay> way = set_folder_way(library.id, library.root_path, file);
    if (!way) return std::nullopt;
    std::string out;
    for (const fs::path& part : way->name) {
        const std::string name = part.string();
        try {
            refuse_unsafe_file_name(name);
        } catch (const ValueError&) {
            return std::nullopt;
        }
        out += (out.empty() ? "" : "/") + name;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

bool PackageBuild::carries_libraries() const {
    return result_.package_mode == PACKAGE_MODE_SET_ADDING && sample_mode(copy_) == "carry";
}

bool PackageBuild::carries_library(const DonorRecord& library) const {
    if (result_.package_mode != PACKAGE_MODE_SET_ADDING) return false;
    if (carries_libraries()) return true;
    return std::any_of(library.pcg_files.begin(), library.pcg_files.end(), [&](const FileRecord& pcg) {
        return is_library_pcg(set_ref_for(library, pcg), name_in_set(library, pcg));
    });
}

void PackageBuild::library_copy_plan() {
    if (result_.package_mode != PACKAGE_MODE_SET_ADDING) return;
    // What the added sounds need tells which libraries they play; nothing of it is copied here.
    resolve_selected_patch_files(copy_, true);
    (void)required_sample_files(copy_, result_.missing);
    for (const std::string& line : result_.missing) tell_user(line);
    std::set<std::string> taken = reserved_folders();
    for (const DonorRecord* library : libraries_used(copy_)) {
        if (!carries_library(*library)) continue;
        // Two libraries of one name each keep a folder of their own.
        const std::string slug = safe_slug(library->name);
        std::string folder = slug;
        for (int number = 2; taken.contains(lower_name(folder)); ++number) folder = slug + "_" + std::to_string(number);
        taken.insert(lower_name(folder));
        std::string key = library->name;
        for (int number = 2; carried_folders_.find(key); ++number)
            key = library->name + " (" + std::to_string(number) + ")";
        carried_folders_[key] = folder;

        std::set<std::string> planned;
        for (const std::string& file : library_files(*library)) {
            const std::optional<std::string> relative = name_in_library(*library, file);
            if (!relative) {
                result_.warnings.push_back("Not carried (its path cannot be written into the package): " + file);
                continue;
            }
            const std::string destination = folder + "/" + *relative;
            if (!planned.insert(lower_name(destination)).second) continue;
            std::uint64_t bytes = 0;
            try {
                bytes = static_cast<std::uint64_t>(
                    held_status(open_set_file(set_ref_for(*library, file), file, std::numeric_limits<std::uint64_t>::max()), file)
                        .st_size);
            } catch (const FileRefusal& refusal) {
                // A link out of the library's folder, or a pipe or a device in a file's place.
                result_.warnings.push_back(std::string("Not carried: ") + refusal.what());
                continue;
            }
            sample_plan_.copies.push_back(
                {fs::path(file), destination, library->id, bytes, true, std::nullopt, std::nullopt, library->root_path});
            sample_plan_.bytes += bytes;
            if (request_.dry_run) result_.copied.push_back(file);
        }
    }
    // Linked, the libraries carried are installed as they are in their own folders: each sound
    // keeps the numbers and the bank its library gives it.
    if (!carries_libraries()) return bank_linked_sampling();
    renumber_carried_sampling();
    need_libraries_first();
}

namespace {

// The Sampling Mode numbers one Program record's multisample zones play.
std::set<std::int64_t> sampling_numbers_played(ByteView record) {
    std::set<std::int64_t> out;
    std::vector<std::size_t> offsets;
    try {
        offsets = sample_program_output::zone_offsets(record.size());
    } catch (const ValueError&) {
        return out;
    }
    for (std::size_t at : offsets) {
        if (!record.contains(at - sample_program_output::ZONE_KIND_BEFORE, 20) ||
            record.u8(at - sample_program_output::ZONE_KIND_BEFORE) != 1 ||
            std::memcmp(record.data() + at, LITERAL_FIELD.data(), LITERAL_FIELD.size()) != 0)
            continue;
        if (const std::int64_t number = record.u16_le(at + 17) & 0x3FFF; number != 0) out.insert(number);
    }
    return out;
}

// The Sampling Mode numbers the added sounds play, by the set they came from, over the sets
// `counted` accepts.
std::map<std::string, std::set<std::int64_t>> sampling_played(const Project& project, const PcgMergePlan& plan,
                                                              const std::function<bool(const DonorRecord&)>& counted) {
    std::map<std::string, std::set<std::int64_t>> played;
    std::map<std::string, std::pair<Bytes, PcgInventory>> donors;
    for (const PcgObjectAllocation& allocation : plan.object_allocations) {
        if (allocation.source.object_type != "Program" || allocation.status != "transplanted") continue;
        const DonorRecord* library = nullptr;
        const SetFileIn planned = set_file_in(plan.sets, allocation.source.source_pcg_path);
        for (const DonorRecord& candidate : project.donor_records)
            for (const FileRecord& pcg : candidate.pcg_files)
                if (!library && same_pcg_file(set_ref_for(candidate, pcg), name_in_set(candidate, pcg), planned.set, planned.name))
                    library = &candidate;
        if (!library || !counted(*library)) continue;
        auto loaded = donors.find(allocation.source.source_pcg_path);
        if (loaded == donors.end()) {
            const std::string& pcg = allocation.source.source_pcg_path;
            Bytes bytes = read_set_file(set_ref_for(*library, pcg), pcg, SetFileKind::Pcg);
            PcgInventory inventory = parse_pcg_inventory_bytes(bytes, allocation.source.source_pcg_path);
            loaded = donors.emplace(allocation.source.source_pcg_path, std::pair{std::move(bytes), std::move(inventory)}).first;
        }
        const auto& [bytes, inventory] = loaded->second;
        const PcgBankMap* bank = find_bank(inventory, "Program", allocation.source.bank_label);
        if (!bank || allocation.source.slot_index < 0 ||
            allocation.source.slot_index >= static_cast<std::int64_t>(bank->slots.size()))
            continue;
        const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(allocation.source.slot_index)];
        const ByteView whole(bytes);
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(bank->object_size, 0));
        if (slot.offset < 0 || !whole.contains(static_cast<std::size_t>(slot.offset), size)) continue;
        for (std::int64_t number : sampling_numbers_played(whole.sub(static_cast<std::size_t>(slot.offset), size)))
            played[library->id].insert(number);
    }
    return played;
}

// Points the Sampling Mode zones of one Program record that play `numbers` at the user sample
// bank `field` names instead; the count of zones changed. The record keeps its length.
std::int64_t bank_sampling_zones(std::span<std::uint8_t> record, const MultisampleField& field,
                                 const std::set<std::int64_t>& numbers) {
    std::int64_t changed = 0;
    std::vector<std::size_t> offsets;
    try {
        offsets = sample_program_output::zone_offsets(record.size());
    } catch (const ValueError&) {
        return 0;
    }
    const ByteView view(record.data(), record.size());
    for (std::size_t at : offsets) {
        if (!view.contains(at - sample_program_output::ZONE_KIND_BEFORE, 20) ||
            view.u8(at - sample_program_output::ZONE_KIND_BEFORE) != 1 ||
            std::memcmp(record.data() + at, LITERAL_FIELD.data(), LITERAL_FIELD.size()) != 0)
            continue;
        if (!numbers.contains(view.u16_le(at + 17) & 0x3FFF)) continue;
        std::memcpy(record.data() + at, field.data(), field.size());
        ++changed;
    }
    return changed;
}

// The Sampling Mode numbers the Programs of the user's own set play: a library that loads one of
// them under its own numbering would leave those sounds guessing.
std::set<std::int64_t> sampling_numbers_own_set_plays(const Project& project, const std::string& pcg_path) {
    std::set<std::int64_t> out;
    if (pcg_path.empty()) return out;
    const DonorRecord* own = add_base_donor(project);
    const Bytes bytes = read_set_file(own ? set_ref_for(*own, pcg_path) : SetRef{}, pcg_path, SetFileKind::Pcg);
    const PcgInventory inventory = parse_pcg_inventory_bytes(bytes, pcg_path);
    const ByteView whole(bytes);
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != "Program" || bank.object_size <= 0) continue;
        const auto size = static_cast<std::size_t>(bank.object_size);
        for (const PcgObjectSlot& slot : bank.slots)
            if (slot.offset >= 0 && whole.contains(static_cast<std::size_t>(slot.offset), size))
                out.merge(sampling_numbers_played(whole.sub(static_cast<std::size_t>(slot.offset), size)));
    }
    return out;
}

// What a package whose sounds play `multisample` from their library's own bank needs; `loads` says
// who else loads one under its number.
std::string banked_need(const std::string& library, const std::string& multisample, const std::string& loads) {
    return "Install the User Sample Bank of " + library + " as the load guide says: its sounds play " + multisample +
           " from that bank, since " + loads;
}

// The multisample set `set_id` of `project` loads under `number`, as the user knows it: its own
// name in quotes, as the keyboard's multisample list shows it ("'Piano'"); its file's name when it
// holds none; none where the set has no readable file of that number.
std::optional<std::string> multisample_name(const Project& project, const std::string& set_id, std::int64_t number) {
    for (const DonorRecord& donor : project.donor_records) {
        if (donor.id != set_id) continue;
        for (const FileRecord& file : donor.kmp_files) {
            const SetRef set = set_ref_for(donor, file);
            const std::optional<std::uint32_t> found = kmp_number(name_in_set(donor, file), set);
            if (!found || *found != number) continue;
            const KmpInfo info = read_kmp(name_in_set(donor, file), set);
            const std::string name = info.name.empty() ? std::filesystem::path(file.path).stem().string() : info.name;
            return "'" + name + "'";
        }
    }
    return std::nullopt;
}

// The same, "number <n>" where there is none: a list of the set's multisamples.
std::string multisample_called(const Project& project, const std::string& set_id, std::int64_t number) {
    return multisample_name(project, set_id, number).value_or("number " + std::to_string(number));
}

// "its multisample 'Warm Pad'"; one its set does not hold has no name to be told by.
std::string its_multisample(const Project& project, const std::string& set_id, std::int64_t number) {
    if (std::optional<std::string> name = multisample_name(project, set_id, number)) return "its multisample " + *name;
    return "a multisample its set does not hold (number " + std::to_string(number) + ")";
}

// "who loads another multisample under the same number.": who else loads one under a number,
// said without the number: the user knows a multisample by its name.
std::string also_loaded_by(const std::vector<std::string>& others) {
    return and_join(others) + (others.size() == 1 ? " loads" : " load") + " another multisample under the same number.";
}

// "MS<n>." of a multisample declaration of `bank` becomes "MS<m>.", as wide as it was written.
std::string renumbered_declaration(const std::string& line, const std::string& bank,
                                   const std::map<std::int64_t, std::int64_t>& numbers) {
    const std::string head = "#>>uuid:";
    if (!line.starts_with(head) || line.size() < head.size() + 36 + 3 ||
        lower_name(line.substr(head.size(), 36)) != bank || line.compare(head.size() + 36, 3, ".MS") != 0)
        return line;
    const std::size_t from = head.size() + 36 + 3;
    std::size_t to = from;
    while (to < line.size() && line[to] >= '0' && line[to] <= '9' && to - from < 6) ++to;
    if (to == from || to >= line.size() || line[to] != '.') return line;
    const auto moved = numbers.find(std::stoll(line.substr(from, to - from)));
    if (moved == numbers.end()) return line;
    std::string digits = std::to_string(moved->second);
    if (digits.size() < to - from) digits.insert(0, to - from - digits.size(), '0');
    return line.substr(0, from) + digits + line.substr(to);
}

}  // namespace

void PackageBuild::renumber_carried_sampling() {
    // Who loads each number into Sampling Mode: the user's own set ("") and each carried library.
    std::map<std::int64_t, std::set<std::string>> loaders;
    if (const DonorRecord* base = add_base_donor(copy_))
        for (const FileRecord& file : base->kmp_files)
            if (const std::optional<std::uint32_t> number = kmp_number(name_in_set(*base, file), set_ref_for(*base, file));
                number && *number != 0)
                loaders[*number].insert("");
    std::map<std::pair<std::string, std::int64_t>, std::vector<std::size_t>> files;
    for (std::size_t i = 0; i < sample_plan_.copies.size(); ++i) {
        const SampleCopy& copy = sample_plan_.copies[i];
        if (lower_name(name_suffix(copy.destination)) != ".kmp") continue;
        const std::optional<std::uint32_t> number = kmp_number(copy.source, copy.source_set());
        if (!number || *number == 0) continue;
        loaders[*number].insert(copy.donor_id);
        files[{copy.donor_id, *number}].push_back(i);
    }
    // The Sampling Mode numbers the added sounds of each library play: a number another library
    // loads too would leave the keyboard guessing which one they mean.
    const std::map<std::string, std::set<std::int64_t>> played =
        sampling_played(copy_, plan_, [&](const DonorRecord& library) { return carried_folders_.find(library.name) != nullptr; });
    std::set<std::int64_t> used;
    for (const auto& [number, who] : loaders) used.insert(number);
    auto name_of = [&](const std::string& id) {
        if (id.empty()) return std::string("your set");
        for (const DonorRecord& candidate : copy_.donor_records)
            if (candidate.id == id) return "'" + shown_set_name(copy_, candidate) + "'";
        return "'" + id + "'";
    };
    auto has_own_bank = [&](const std::string& id) {
        for (const DonorRecord& candidate : copy_.donor_records)
            if (candidate.id == id) {
                const std::optional<std::string> bank = sample_resolution::donor_userbank_uuid(candidate);
                return bank && sample_resolution::uuid_bytes(*bank).has_value();
            }
        return false;
    };
    // A library with a User Sample Bank of its own travels as it came: its sounds play the number
    // from that bank, as they do when it is linked, so its copy here and its own folder agree.
    // Only where the user's own sounds play that number in Sampling Mode, or the library has no
    // bank, does the copy here take a free number instead.
    std::optional<std::set<std::int64_t>> own_plays;
    for (const auto& [library, numbers] : played)
        for (std::int64_t number : numbers) {
            const auto who = loaders.find(number);
            if (who == loaders.end() || who->second.size() < 2 || !who->second.contains(library)) continue;
            std::vector<std::string> others;
            for (const std::string& other : who->second)
                if (other != library) others.push_back(name_of(other));
            std::sort(others.begin(), others.end());
            const std::string loads = also_loaded_by(others);
            const std::string multisample = its_multisample(copy_, library, number);
            bool own_set_plays = false;
            if (who->second.contains("")) {
                if (!own_plays) own_plays = sampling_numbers_own_set_plays(copy_, plan_.base_pcg_path);
                own_set_plays = own_plays->contains(number);
            }
            if (has_own_bank(library) && !own_set_plays) {
                banked_numbers_[library].insert(number);
                // What the load guide has the user do anyway: a need, no warning to act on.
                result_.needs.push_back(banked_need(name_of(library), multisample, loads));
                continue;
            }
            std::int64_t fresh = 1;
            while (fresh <= 999 && used.contains(fresh)) ++fresh;
            if (fresh > 999) continue;
            used.insert(fresh);
            carried_numbers_[library][number] = fresh;
            for (std::size_t i : files[{library, number}]) sample_plan_.copies[i].number = static_cast<std::uint32_t>(fresh);
            // The carried copy differs from the user's own: which one is loaded matters.
            std::string text = "Load the samples of " + name_of(library) + " from its folder in this package, not from "
                               "your own copy: " + multisample + " takes another number there, since " + loads;
            tell_user(text);
            result_.needs.push_back(std::move(text));
        }
    // The renumbered libraries' own bank declarations follow their files.
    for (SampleCopy& copy : sample_plan_.copies) {
        const auto moved = carried_numbers_.find(copy.donor_id);
        if (moved == carried_numbers_.end() || !is_userbank_ksc_name(copy.source.filename().native())) continue;
        const DonorRecord* library = nullptr;
        for (const DonorRecord& candidate : copy_.donor_records)
            if (candidate.id == copy.donor_id) library = &candidate;
        const std::optional<std::string> bank = library ? sample_resolution::donor_userbank_uuid(*library) : std::nullopt;
        if (!bank) continue;
        std::vector<std::string> lines;
        for (const std::string& raw : splitlines(as_text(read_set_file(copy.source_set(), copy.source, SetFileKind::Ksc))))
            lines.push_back(renumbered_declaration(raw, lower_name(*bank), moved->second));
        copy.lines = std::move(lines);
    }
}

void PackageBuild::need_libraries_first() {
    // Every library the added sounds play from, first, linked or carried: the read-me and the load
    // guide install each of them.
    std::vector<std::string> folders;
    for (const DonorRecord* library : libraries_used(copy_))
        if (const std::string* carried = carried_folders_.find(library->name))
            folders.push_back("'" + library->name + "': the added sounds play its samples. Its folder is in this "
                              "package as " + *carried + "/: copy it to the keyboard's internal drive and load it as "
                              "the load guide says.");
        else
            folders.push_back("'" + library->name + "': the added sounds play its samples, and this package does not "
                              "hold them. Copy its folder to the keyboard's internal drive and load it as the load "
                              "guide says. On this computer the folder is " + library->root_path +
                              " (or choose Carried under Samples on the Start page, and the next export brings its "
                              "files).");
    result_.needs.insert(result_.needs.begin(), folders.begin(), folders.end());
}

void PackageBuild::bank_linked_sampling() {
    // Nothing ships: the keyboard's Sampling Mode holds what the user's set and each installed
    // library load. A sound playing a number two of them load plays its own library's bank instead,
    // which the user installs for it anyway.
    const auto loaders = linked_sampling_loaders(copy_);
    // The loaders after the user's set are the libraries, in this order.
    const std::size_t first = add_base_donor(copy_) ? 1 : 0;
    std::map<std::string, std::size_t> loader_of;  // library id -> its place among the loaders
    std::map<std::string, std::string> names;      // library id -> its name in quotes
    for (const DonorRecord* library : libraries_used(copy_)) {
        const std::size_t place = first + names.size();
        loader_of.emplace(library->id, place);
        names[library->id] = "'" + shown_set_name(copy_, *library) + "'";
    }
    const std::map<std::string, std::set<std::int64_t>> played =
        sampling_played(copy_, plan_, [&](const DonorRecord& library) { return names.contains(library.id); });
    for (const auto& [library, numbers] : played) {
        const DonorRecord* record = nullptr;
        for (const DonorRecord& candidate : copy_.donor_records)
            if (candidate.id == library) record = &candidate;
        const std::optional<std::string> bank = record ? sample_resolution::donor_userbank_uuid(*record) : std::nullopt;
        for (std::int64_t number : numbers) {
            std::vector<std::string> others;
            for (std::size_t i = 0; i < loaders.size(); ++i)
                if (loaders[i].second.contains(number) && i != loader_of[library]) others.push_back(loaders[i].first);
            // No other set loads it: the number is the sound's alone.
            if (others.empty()) continue;
            // A library without a bank of its own has none to play from: the package check says so.
            if (!bank || !sample_resolution::uuid_bytes(*bank)) continue;
            banked_numbers_[library].insert(number);
            // Installing the bank is a step of the load guide already: a need, no warning to act on.
            result_.needs.push_back(banked_need(names[library], its_multisample(copy_, library, number),
                                                also_loaded_by(others)));
        }
        if (banked_numbers_.contains(library)) {
            linked_bank_ids_.push_back(lower_name(*bank));
            bank_sets_.push_back(record->name);
        }
    }
    need_libraries_first();
    if (!bank_sets_.empty())
        bank_route_ = "Your set needs the User Sample Banks of " + listed_names(bank_sets_) + " installed: some of "
                      "the added sounds play from them, as the load guide says.";
}

void PackageBuild::renumber_added_zones() {
    if (carried_numbers_.empty() && banked_numbers_.empty()) return;
    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    const PcgInventory& inventory = *parsed;
    Bytes& bytes = pcg_;
    set_list_checksums_.reset();
    std::int64_t changed = 0;
    // The bytes of the Program records an allocation wrote into the new .PCG.
    const auto placed_records = [&](const PcgObjectAllocation& allocation) {
        std::vector<std::span<std::uint8_t>> records;
        for (const PcgBankMap& bank : inventory.bank_maps) {
            if (bank.object_type != "Program" || bank.label != allocation.target_bank_label ||
                bank.bank_index != allocation.target_bank_index ||
                allocation.target_slot_index >= static_cast<std::int64_t>(bank.slots.size()))
                continue;
            const PcgObjectSlot& slot = bank.slots[static_cast<std::size_t>(allocation.target_slot_index)];
            const auto size = static_cast<std::size_t>(bank.object_size);
            if (slot.offset < 0 || static_cast<std::size_t>(slot.offset) + size > bytes.size()) continue;
            records.emplace_back(bytes.data() + slot.offset, size);
        }
        return records;
    };
    for (const PcgObjectAllocation& allocation : plan_.object_allocations) {
        if (allocation.source.object_type != "Program" || allocation.status != "transplanted" ||
            allocation.target_slot_index < 0)
            continue;
        const DonorRecord* library = nullptr;
        const SetFileIn planned = set_file_in(plan_.sets, allocation.source.source_pcg_path);
        for (const DonorRecord& candidate : copy_.donor_records)
            for (const FileRecord& pcg : candidate.pcg_files)
                if (!library && same_pcg_file(set_ref_for(candidate, pcg), name_in_set(candidate, pcg), planned.set, planned.name))
                    library = &candidate;
        const auto banked = library ? banked_numbers_.find(library->id) : banked_numbers_.end();
        std::optional<MultisampleField> own;
        if (banked != banked_numbers_.end())
            if (const std::optional<std::string> bank = sample_resolution::donor_userbank_uuid(*library))
                own = sample_resolution::uuid_bytes(*bank);
        if (own)
            for (std::span<std::uint8_t> record : placed_records(allocation))
                changed += bank_sampling_zones(record, *own, banked->second);
        const auto numbers = library ? carried_numbers_.find(library->id) : carried_numbers_.end();
        if (numbers == carried_numbers_.end()) continue;
        std::set<MultisampleField> fields;
        if (const std::optional<std::string> bank = sample_resolution::donor_userbank_uuid(*library))
            fields = own_bank_fields(*bank);
        for (std::span<std::uint8_t> record : placed_records(allocation))
            changed += renumber_program_zones(record, fields, numbers->second);
    }
    if (changed == 0) return;
    fix_bank_checksums(changed_pcg());
}

void PackageBuild::add_mode_read_me() {
    SetAddingReadme readme;
    readme.package_name = request_.naming.written;
    readme.pcg_name = slug_ + ".PCG";
    const DonorRecord* base = add_base_donor(copy_);
    readme.base_name = base ? shown_set_name(copy_, *base) : std::string();
    read_me_placed(readme);
    read_me_libraries(readme, base);
    read_me_set_lists(readme);
    readme.not_in_a_bank = sounds_without_a_user_sample_bank(copy_);
    read_me_banks(readme);
    read_me_changes(readme);

    std::tie(readme.warnings, readme.notes) = warnings_and_notes();
    // What the keyboard must hold already, before what the new sounds need.
    result_.needs.insert(result_.needs.begin(), own_set_note(readme));

    result_.new_set_lists = new_lists_sentence(readme);
    Json guide = Json::object();
    write_own_text(*staging_dir_, {}, READ_ME_FILE, readme_set_adding(copy_, readme, &guide));
    add_mode_guide(guide, readme);
    guide_ = guide;
    result_.loading_guide = std::move(guide);
}

void PackageBuild::read_me_placed(SetAddingReadme& readme) {
    // The objects the user placed; the others came along because one of them plays them.
    std::set<std::string> chosen;
    std::set<std::string> banks_only;  // placed in a bank only, in no Set List slot
    {
        std::vector<const PatchSelection*> placed;
        std::vector<const PatchSelection*> in_lists;
        std::vector<const PatchSelection*> in_banks;
        for (const PatchSelection& patch : copy_.patches)
            if (patch.selected && !patch.target_slot.empty()) {
                placed.push_back(&patch);
                (patch.target_bank.empty() || patch.target_bank == "SETLIST" ? in_lists : in_banks).push_back(&patch);
            }
        PcgMergePlan scratch;
        for (const auto& [id, key] : collect_patch_object_keys(placed, scratch)) chosen.insert(object_identity(key, plan_.sets));
        std::set<std::string> listed;
        for (const auto& [id, key] : collect_patch_object_keys(in_lists, scratch)) listed.insert(object_identity(key, plan_.sets));
        for (const auto& [id, key] : collect_patch_object_keys(in_banks, scratch))
            if (!listed.contains(object_identity(key, plan_.sets))) banks_only.insert(object_identity(key, plan_.sets));
    }
    std::map<std::string, std::string> set_names;
    for (const DonorRecord& donor : copy_.donor_records)
        for (const FileRecord& pcg : donor.pcg_files) set_names.emplace(pcg.path, donor.name);
    readme.moves = where_the_sounds_went(plan_, detect_model_profile(plan_.base_pcg_path, plan_.base_set), &chosen,
                                         &banks_only, &set_names);
}

void PackageBuild::read_me_libraries(SetAddingReadme& readme, const DonorRecord* base) {
    if (base) {
        auto [userbank, own] = library_ksc_files(*base);
        readme.own_kscs = own;
        readme.own_kscs.insert(readme.own_kscs.end(), userbank.begin(), userbank.end());
    }
    readme.libraries = libraries_used(copy_);
    readme.carried_folders = carried_folders_;
    readme.renumbered = carried_numbers_;
    for (const auto& [library, numbers] : carried_numbers_)
        for (const auto& [number, fresh] : numbers)
            readme.multisample_names[{library, number}] = multisample_called(copy_, library, number);
    for (const DonorRecord* library : readme.libraries)
        if (!carries_library(*library)) readme.library_folders[library->id] = library->root_path;
}

void PackageBuild::read_me_set_lists(SetAddingReadme& readme) {
    const std::set<std::int64_t> into = own_lists_receiving(copy_);
    std::map<std::int64_t, std::int64_t> other_lists;  // Set List -> slots written
    if (set_list_result_)
        for (const SetListSlotPatch& patch : set_list_result_->slot_patches) {
            if (into.contains(patch.target_set_list_index))
                readme.into_slots.push_back("Set List " + zero_padded(patch.target_set_list_index) + " slot " +
                                            zero_padded(patch.target_slot_index) + ": " + patch.display_name);
            else {
                ++other_lists[patch.target_set_list_index];
                readme.set_list_contents[patch.target_set_list_index].second.push_back(
                    "Slot " + zero_padded(patch.target_slot_index) + ": " + patch.display_name);
            }
        }
    readme.set_lists.assign(other_lists.begin(), other_lists.end());
    // Each new list by the name the user gave it, unless it is the number's own default.
    for (const TargetSetList& list : copy_.target_set_lists)
        if (const auto found = readme.set_list_contents.find(list.index);
            found != readme.set_list_contents.end() && list.name != Project::default_target_set_list_name(list.index))
            found->second.first = list.name;
    {
        // Every own list that received sounds, by its label.
        std::vector<std::string> labels;
        for (std::int64_t index : into)
            if (const std::optional<MySetList> mine = own_list_receiving(copy_, index)) labels.push_back(mine->label());
        if (labels.size() == 1) readme.into_label = labels.front();
        else if (!labels.empty()) readme.into_label = and_join(labels);
        readme.several_into = labels.size() > 1;
    }
}

void PackageBuild::read_me_banks(SetAddingReadme& readme) {
    if (pruning_) {
        // The banks by the names the keyboard and the window give them.
        const SetRef& base_set = plan_.base_set;
        const std::string platform = detect_model_profile(plan_.base_pcg_path, base_set);
        // The labels are those of the file before its banks were pruned: the base's.
        const std::shared_ptr<const PcgInventory> base_banks = cached_pcg_inventory(plan_.base_pcg_path, base_set);
        auto named = [&](const std::string& label) { return bank_pruning::keyboard_bank_name(*base_banks, label, platform); };
        // Named as changed only where the bytes differ from the user's set.
        std::map<std::string, std::string> as_saved;
        for (const bank_pruning::BankPruneReport::AsSaved& bank : pruning_->kept_as_saved) as_saved[bank.label] = bank.why;
        for (const std::string& label : pruning_->kept) {
            if (const auto same = as_saved.find(label); same != as_saved.end())
                readme.banks_as_saved.emplace_back(named(label), same->second);
            else
                readme.banks_shipped.push_back(named(label));
        }
        readme.only_changed_banks = pruning_->applied;
    } else {
        readme.only_changed_banks = false;
    }
    // The user's own set objects stay in the file as saved (as it was read back).
    if (const std::optional<std::set<std::string>> tags =
            written_pcg_ ? bank_pruning::top_level_tags(ByteView(*written_pcg_)) : std::nullopt)
        for (const auto& [tag, words] : {std::pair<const char*, const char*>{"DKT1", "Drum Kits"},
                                         {"WSQ1", "Wave Sequences"},
                                         {"GLB1", "Global settings"}})
            if (tags->contains(tag)) readme.set_objects_kept.emplace_back(words);
}

void PackageBuild::read_me_changes(SetAddingReadme& readme) {
    std::map<std::string, LibraryGaps> gaps;
    for (const DonorRecord* library : readme.libraries) gaps[library->id] = library_gaps(*library);
    readme.gaps_by_library = std::move(gaps);
    readme.base_changes = base_changes(copy_, plan_.base_pcg_path);
    if (readme.base_changes->any()) {
        result_.carried_from = readme.base_changes->origins;
        result_.carried_changes =
            readme.base_changes->details.empty() ? readme.base_changes->lines() : readme.base_changes->details;
    }
    readme.replaced_unused = static_cast<std::int64_t>(plan_.replaced_unused.size());
    result_.replaced_banks = replaced_banks_told();
    readme.replaced_banks = result_.replaced_banks;
}

void PackageBuild::add_mode_guide(Json& guide, const SetAddingReadme& readme) {
    // The guide's texts for the library `name`: its first "Once, for <name>:", the others "Then, ...".
    const auto library_texts = [&](const std::string& name) {
        std::vector<Json*> texts;
        if (!guide.contains("before") || !guide["before"].is_array()) return texts;
        for (Json& line : guide["before"])
            if (line.is_string() && (line.get<std::string>().starts_with("Once, for " + name + ":") ||
                                     line.get<std::string>().starts_with("Then, for " + name + ":")))
                texts.push_back(&line);
        return texts;
    };
    // A library some added sounds play from its own bank: installing it is what makes them play.
    for (const std::string& name : bank_sets_)
        if (const std::vector<Json*> texts = library_texts(name); !texts.empty())
            *texts.back() = texts.back()->get<std::string>() + " Some of the added sounds play from its User Sample "
                                                                "Bank: without it they play other samples.";
    // A library renumbered here: its own folder, installed already, is not the copy these sounds play.
    for (const DonorRecord* library : readme.libraries) {
        if (!carried_numbers_.contains(library->id)) continue;
        const std::string nothing = "If it is installed already, there is nothing to do.";
        for (Json* line : library_texts(library->name)) {
            std::string text = line->get<std::string>();
            if (const std::size_t at = text.find(nothing); at != std::string::npos)
                text.replace(at, nothing.size(), "This package's copy numbers its samples otherwise than its own "
                                                 "folder: install this copy even if it is installed already.");
            *line = text;
        }
    }
    if (output_on_removable_drive()) put_ready_on_drive_first(guide, own_set_name());
    // After the word that the user's own save stays as it is, which says where the copy goes.
    else put_copy_onto_drive(guide, slug_, 1);
}

void PackageBuild::add_mode_checked(const std::string& status) {
    const DonorRecord* base = add_base_donor(copy_);
    // The read-me this build wrote, read back through the staging folder held.
    if (!base || status == "Failed" || !package_listings().entry(std::string(READ_ME_FILE))) return;
    const Bytes written = staging_dir_->read(READ_ME_FILE, READ_ME_MAX_BYTES);
    std::string text(written.begin(), written.end());
    const std::size_t at = text.find("\nHOW TO LOAD\n");
    if (at == std::string::npos) return;
    // Read alone the file plays banks it leaves out; it was read as the keyboard loads it.
    const std::string said = status == "Passed" ? "Passed" : status == "PassedWithWarnings" ? "Passed, with warnings" : status;
    const std::string saved = fs::path(add_base_original_pcg(copy_)).filename().string();
    std::string block = "\nCHECKED\n";
    for (const std::string& line :
         wrap("Checked over your set " + base->name + ": " + said + ". " + slug_ + ".PCG was read laid over " +
                  (saved.empty()                                                      ? "your set"
                   : lower_name(saved) == lower_name(slug_ + ".PCG") ? "your set's own " + saved
                                                                      : saved) +
                  ", as the keyboard loads it over your set.",
              {"Checked over your set " + base->name}))
        block += line + "\n";
    text.insert(at, block);
    write_own_text(*staging_dir_, {}, READ_ME_FILE, text);
    package_listings().written(std::string(READ_ME_FILE));
    // The manifest marks the read-me as it now stands: a later removal of this package proves it
    // by that mark.
    write_manifest();
}

}  // namespace quorvex::packager_detail

namespace quorvex {

std::vector<std::pair<std::string, std::map<std::int64_t, std::string>>> linked_sampling_loaders(const Project& project) {
    std::vector<std::pair<std::string, std::map<std::int64_t, std::string>>> out;
    auto numbers_of = [](const DonorRecord& set) {
        std::map<std::int64_t, std::string> numbers;
        for (const FileRecord& file : set.kmp_files)
            if (const KmpInfo info = read_kmp(name_in_set(set, file), set_ref_for(set, file)); info.index && *info.index != 0)
                numbers.try_emplace(*info.index, info.name);
        return numbers;
    };
    if (const DonorRecord* base = add_base_donor(project)) out.emplace_back("your set", numbers_of(*base));
    for (const DonorRecord* library : libraries_used(project)) out.emplace_back("'" + library->name + "'", numbers_of(*library));
    return out;
}

}  // namespace quorvex
