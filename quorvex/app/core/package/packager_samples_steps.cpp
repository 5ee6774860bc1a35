// The package builder's sample steps: the files the placed sounds need, their copy plan with its
// free-space check, the copy itself, and the root script of the package's samples.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/export/loading_guide.hpp"
#include "core/objects/groove_table.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/platform/model_profile.hpp"
#include "core/package/packager_build.hpp"
#include "core/samples/bank_directory.hpp"
#include "core/samples/donor_userbanks.hpp"
#include "core/samples/dep_resolution.hpp"
#include "core/samples/kept_set_reads.hpp"
#include "core/pcg/pcg_path_tools.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "core/sets/drive_room.hpp"
#include "core/sets/full_save.hpp"
#include "core/sets/imported_set_folders.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_drive_gone.hpp"
#include "core/timbres/mute_layers.hpp"
#include "core/timbres/sample_count_check.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/set_files.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/second_names.hpp"
#include "files/drive/drive_facts.hpp"
#include "utils/faults.hpp"
#include "files/names/display_sizes.hpp"
#include "files/names/file_references.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"
#include "utils/secure_random.hpp"

namespace quorvex::packager_detail {

namespace {

// Beyond the samples and the .PCG: the package's scripts, guide, reports, logs and manifest.
constexpr std::uint64_t SPACE_MARGIN_BYTES = 256u << 10;
// The package's folder and its files beside its samples and .PCG, each an allocation unit at least.
constexpr std::uint64_t PACKAGE_OWN_FILES = 16;

std::string megabytes(std::uint64_t bytes) {
    return format_fixed(static_cast<double>(bytes) / 1e6, 1) + " MB";
}

}  // namespace

void PackageBuild::required_files() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return;
    resolve_selected_patch_files(copy_, true);
    sample_needs_ = required_sample_files(copy_, result_.missing);
    add_companion_sample_files(copy_, plan_, sample_needs_, result_.missing);
    // A zone that names a path plays nothing on the keyboard, which looks in the multisample's folder alone.
    std::set<SampleFileKey> looked;
    for (const SampleNeed& need : sample_needs_) {
        if (lower_name(need.path.extension().string()) != ".kmp" || !looked.insert(sample_file_key(need)).second) continue;
        const std::optional<Bytes> data =
            unless_set_file_fault([&] { return read_set_file(need.set, need.name, SetFileKind::Kmp); });
        if (!data) continue;
        for (const auto& [zone, name] : kmp_path_zones(ByteView(*data)))
            result_.missing.push_back(need.sound + " (set " + need.set_name + "): " + need.path.filename().string() +
                                      " zone " + std::to_string(zone) + " names \"" + name +
                                      "\", a path and not a sample in its folder");
    }
    for (const std::string& line : result_.missing) tell_user(line);
}

void PackageBuild::sample_copy_plan() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return;
    sample_plan_ = plan_sample_copies(copy_, sample_needs_, slug_);
    for (const std::string& error : sample_plan_.blocking) block(error);
    // Different files under one number would leave the keyboard guessing which one a sound plays.
    renumber_claimed_twice(sample_plan_, slug_);
    for (const std::string& line : sample_plan_.renumbered) result_.warnings.push_back("Renumbered " + line + ".");
    if (!sample_plan_.copies.empty()) {
        // What provenance reads: each file's sets, and each contributing set's .PCG with its bank.
        // The destinations already carry the shipped names, so no further renames are given.
        copy_plan_ = sample_plan_.export_plan();
        std::set<std::string> contributing;
        for (const SampleCopy& copy : sample_plan_.copies) contributing.insert(copy.donor_id);
        SampleConsolidation consolidation;
        for (const DonorRecord& donor : copy_.donor_records) {
            if (!contributing.contains(donor.id)) continue;
            const std::optional<std::string> uuid = sample_resolution::donor_userbank_uuid(donor);
            for (const FileRecord& pcg : donor.pcg_files) {
                consolidation.donor_id_by_pcg.emplace_back(pcg.path, donor.id);
                if (uuid) consolidation.uuid_by_pcg[pcg.path] = *uuid;
            }
            if (uuid) donor_bank_ids_[donor.id] = lower_name(*uuid);
        }
        consolidation_ = std::move(consolidation);
    }
    if (request_.dry_run) {
        // The expected package size: what would be copied.
        for (const SampleCopy& copy : sample_plan_.copies)
            if (copy.ships) result_.copied.push_back(copy.source.string());
    }
    require_free_space();
}

std::uint64_t PackageBuild::base_pcg_bytes() const {
    if (plan_.base_pcg_path.empty()) return 0;
    try {
        // A set's file, from beneath the folder held for the set; the engine's own base copies are of no set.
        const DonorRecord* own_set = add_base_donor(copy_);
        const SetRef set = own_set ? set_ref_for(*own_set, plan_.base_pcg_path) : plan_.base_set;
        const UniqueFd fd = open_set_file(set, plan_.base_pcg_path, std::numeric_limits<std::uint64_t>::max());
        const std::optional<struct stat> info = held_status(fd);
        return info ? static_cast<std::uint64_t>(info->st_size) : 0;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;
        return 0;
    }
}

std::uint64_t PackageBuild::least_pcg_bytes() const {
    const std::uint64_t whole = base_pcg_bytes();
    const bool banks = prunes_banks();
    const bool patterns = !is_add_mode(copy_) && judged_base_ &&
                          detect_model_profile(plan_.base_pcg_path, base_set_of(plan_.base_pcg_path)) == MODEL_DUDERU;
    if (whole == 0 || !judged_base_ || (!banks && !patterns)) return whole;
    std::uint64_t dropped = 0;
    // Every pattern of a DUDERU set may be one nothing plays.
    if (patterns)
        if (const std::optional<groove_table::Span> table = groove_table::find_dpi1(ByteView(*judged_base_)))
            dropped += static_cast<std::uint64_t>(table->second - table->first);
    if (banks) {
        // A bank the plan writes nothing into and places nothing in may go.
        std::set<std::string> written;
        for (const PcgObjectAllocation& allocation : plan_.object_allocations)
            if (allocation.status == "transplanted") written.insert(allocation.target_bank_label);
        for (const PatchTargetReference& reference : plan_.patch_references) written.insert(reference.target_bank_label);
        for (const PlannedBankTransplant& transplant : plan_.bank_transplants) written.insert(transplant.target_bank_label);
        const std::shared_ptr<const PcgInventory> inventory =
            shared_pcg_inventory_bytes(judged_base_, plan_.base_pcg_path, DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES);
        for (const PcgBankMap& bank : inventory->bank_maps)
            if ((bank.object_type == "Program" || bank.object_type == "Combination") && !written.contains(bank.label))
                dropped += static_cast<std::uint64_t>(bank_pruning::CHUNK_HEADER + bank.length);
    }
    return whole - std::min(whole, dropped);
}

void PackageBuild::require_free_space() {
    room_.reset();
    if ((blocked() && !request_.dry_run) || request_.checks_only) return;
    // A file the drive cannot hold fails only once gigabytes are written: told first, by its name.
    const std::optional<std::uint64_t> largest = output_ && !sample_plan_.copies.empty()
                                                     ? largest_file_on_drive(*output_)
                                                     : std::nullopt;
    for (const SampleCopy& copy : sample_plan_.copies) {
        if (!largest || !copy.ships || copy.bytes <= *largest) continue;
        std::string set;
        for (const DonorRecord& donor : copy_.donor_records)
            if (donor.id == copy.donor_id) set = " of the set " + donor.name;
        std::string text = "The sample " + copy.source.filename().string() + set + " is " +
                           group_thousands(static_cast<std::int64_t>(copy.bytes)) + " bytes, and the drive of " +
                           root_.string() + " holds no file larger than " +
                           group_thousands(static_cast<std::int64_t>(*largest)) +
                           " bytes (4 GiB less one byte: its file system is FAT), so " + exported_set() +
                           " cannot be exported there. Choose a folder on this computer or on a drive formatted as "
                           "exFAT, or take out the sounds that play this sample, then export again.";
        if (!request_.dry_run) throw ValueError(text);
        block_once(std::move(text));
    }
    // What is written: each sample and the .PCG once (the .PCG's final bytes are made in memory
    // and written whole), each file and each sample folder in whole allocation units, and the
    // package's own small files (README: "Writing onto a USB stick"). The earlier package goes only
    // once the new one is whole, so the room it takes is not counted as free. The .PCG counts at
    // the least it can be once written: the checksum step asks again for its bytes as they are.
    // One question to the drive: its unit now, and the room it has.
    const RoomAndUnit room = output_ ? room_and_unit_on_drive(*output_) : RoomAndUnit{};
    const std::uint64_t unit = room.unit;
    const auto in_units = [unit](std::uint64_t bytes) { return (bytes + unit - 1) / unit * unit; };
    std::uint64_t beside_pcg = PACKAGE_OWN_FILES * unit + SPACE_MARGIN_BYTES;
    std::set<std::string> folders;
    for (const SampleCopy& copy : sample_plan_.copies) {
        if (!copy.ships) continue;
        beside_pcg += in_units(copy.bytes);
        for (fs::path folder = fs::path(copy.destination).parent_path(); !folder.empty(); folder = folder.parent_path())
            if (!folders.insert(folder.string()).second) break;
    }
    beside_pcg += folders.size() * unit;
    pcg_bytes_counted_ = least_pcg_bytes();
    const std::uint64_t need = beside_pcg + in_units(pcg_bytes_counted_);
    // A drive that tells no room is written: its own fault says when it is full.
    const std::optional<std::uint64_t> free = room.free;
    if (!free) return;
    room_ = RoomAsked{unit, beside_pcg, *free};
    if (need <= *free) return;
    if (!request_.dry_run) throw NotEnoughSpace(not_enough_space_text(need, *free));
    block_once(not_enough_space_text(need, *free));
}

void PackageBuild::require_room_for_pcg(std::uint64_t bytes) {
    pcg_bytes_counted_ = bytes;
    if (!room_) return;
    const std::uint64_t need = room_->beside_pcg + (bytes + room_->unit - 1) / room_->unit * room_->unit;
    if (need > room_->free) throw NotEnoughSpace(not_enough_space_text(need, room_->free));
}

std::string PackageBuild::not_enough_space_text(std::uint64_t need, std::uint64_t free) const {
    std::string needed = display_size(static_cast<double>(need));
    std::string room = display_size(static_cast<double>(free));
    // Sizes that round to the same words are told in bytes, so that the need stays above the room.
    if (needed == room) {
        needed = std::to_string(need) + " bytes";
        room = std::to_string(free) + " bytes";
    }
    return "There is not enough free space in " + root_.string() + " for " + exported_set() + ": it needs " + needed +
           " and " + room + " is free. Free some space or choose another folder, then export again.";
}

void PackageBuild::block_once(std::string text) {
    // A dry run shows every refusal at once, each once (add mode looks twice).
    if (!result_.blocking_errors || std::find(result_.blocking_errors->begin(), result_.blocking_errors->end(),
                                              text) == result_.blocking_errors->end())
        block(std::move(text));
}

std::string PackageBuild::unwritable_folder_text() const {
    return "The folder " + root_.string() + " cannot be written to, so " + exported_set() +
           " was not exported. Choose another output folder, then export again.";
}

std::string PackageBuild::out_of_space_text() const {
    // What the disk ran short of: the samples the package copies and its .PCG. The free space now
    // says little, since the folder written so far is gone again.
    const std::uint64_t need = sample_plan_.bytes + (pcg_bytes_counted_ ? pcg_bytes_counted_ : base_pcg_bytes());
    std::string text = "There is not enough free space in " + root_.string() + " for " + exported_set() + ": it needs " +
                       size_words(static_cast<std::int64_t>(need)) + ", and the disk filled up while it was written.";
    if (earlier_package_) text += " Your earlier package '" + slug_ + "' was kept.";
    return text + " Free some space or choose another folder, then export again.";
}

bool is_drive_gone(const std::exception& fault) noexcept {
    const int number = os_error_number(fault);
    return is_drive_gone_number(number);
}

namespace {

// The file a file-system fault names; empty when it names none.
fs::path fault_file(const std::exception& fault) {
    if (const auto* file = dynamic_cast<const FileError*>(&fault)) return file->path();
    if (const auto* denied = dynamic_cast<const FilePermissionError*>(&fault)) return denied->path();
    if (const auto* system = dynamic_cast<const fs::filesystem_error*>(&fault)) return system->path1();
    return {};
}

}  // namespace

std::string PackageBuild::drive_gone_text(const std::exception& fault) const {
    // A package is never written inside a set's folder (the output folder is refused there), so a
    // file below one is a set's file that could not be read: its drive failed, not the output's.
    const fs::path file = fault_file(fault);
    const std::optional<ImportedSetFolder> set = file.empty() ? std::nullopt : imported_set_holding_file(copy_, file);
    if (set) {
        std::string text = "The file " + file.filename().string() + " of the set '" + set->set_name +
                           "' could not be read: the drive of " + set->shown +
                           " went away or stopped answering while " + exported_set() +
                           " was written (it may have been pulled out, or it is failing), so " + exported_set() +
                           " was not exported.";
        if (earlier_package_) text += " Your earlier package '" + slug_ + "' was kept.";
        return text + " Plug that drive in again, or copy the set onto a drive that reads it whole and import it "
                      "from there, then export again.";
    }
    // A set's drive gone altogether (its mount folder left empty or removed) holds the file on no
    // way that still leads into the set: the set named is the one this build reads whose drive is
    // gone (its sounds', its base's, its samples'), each told by its own record.
    if (std::optional<std::string> text = file.empty() ? std::nullopt : set_drive_gone_text()) return *text;
    return drive_gone_text();
}

std::optional<std::string> PackageBuild::set_drive_gone_text() const {
    std::set<std::string> read;
    for (const PatchSelection* patch : copy_.selected_patches()) read.insert(patch->donor_record_id);
    read.insert(plan_.base_set.set_id);
    for (const SampleCopy& copy : sample_plan_.copies) read.insert(copy.donor_id);
    const DonorRecord* gone = read_set_on_gone_drive(copy_, read);
    if (!gone) return std::nullopt;
    std::string text = set_drive_gone_words(*gone) + ", so " + exported_set() + " was not exported.";
    if (earlier_package_) text += " Your earlier package '" + slug_ + "' was kept.";
    return text + " Plug it in again, then export again.";
}

std::string PackageBuild::drive_gone_text() const {
    const fs::path root = !root_.empty() ? root_ : request_.output_dir ? request_.output_dir->shown() : fs::path();
    std::string text = "The drive of " + root.string() +
                       " went away or stopped answering while " + exported_set() +
                       " was written (it may have been pulled out), so " + exported_set() + " was not exported.";
    if (earlier_package_) text += " Your earlier package '" + slug_ + "' was kept.";
    return text + " Plug the drive in again, then export again.";
}

std::string PackageBuild::too_large_text() const {
    std::string text = "A file of " + exported_set() + " is larger than this computer lets Plexa Studio write in " +
                       root_.string() + " (a limit on the size of files), so " + exported_set() + " was not exported.";
    if (earlier_package_) text += " Your earlier package '" + slug_ + "' was kept.";
    return text + " Raise that limit or choose a folder on another disk, then export again.";
}

std::string PackageBuild::out_of_open_files_text() const {
    // Before its folder is looked at, the folder as the user chose it.
    const std::string folder =
        root_.empty() ? strip_unicode(request_.output_dir ? request_.output_dir->shown().string() : std::string()) : root_.string();
    std::string text = "This computer ran out of open files while Plexa Studio was writing " + exported_set() +
                       " in " + folder + ", so " + exported_set() + " was not exported.";
    if (earlier_package_) text += " Your earlier package '" + slug_ + "' was kept.";
    return text + " Close some programs, or raise the limit on open files, then export again.";
}

void PackageBuild::precopy_check() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) {
        // No number check for a set added to, but its .PCG and carried files need room all the same.
        require_free_space();
        return;
    }
    const PrecopyNumberCheck check =
        precopy_number_check(sample_needs_, donor_bank_ids_, precopy_number_check_runs(copy_, request_.export_mode),
                             sample_plan_.settled);
    for (const std::string& error : check.blocking) block(error);
    for (const std::string& warning : check.warnings) tell_user(warning);
}

void PackageBuild::copy_samples() {
    // The base is settled before any sample goes to the disk: making the base's twin flushes that
    // file, and a flush behind the samples' write-back would wait for all of them.
    base_file_ = base_file();
    std::size_t shipped = 0;
    for (const SampleCopy& copy : sample_plan_.copies) shipped += copy.ships ? 1 : 0;
    if (shipped == 0) return;
    sample_copies_ = std::make_unique<SampleCopyRun>(files_, sample_plan_, *staging_dir_);
    result_.copied.insert(result_.copied.end(), sample_copies_->copied().begin(), sample_copies_->copied().end());
    // The steps that go on meanwhile read the multisamples from the package.
    sample_copies_->wait_for_multisamples();
    sample_copies_->tell(copy_progress());
}

SampleCopyProgress PackageBuild::copy_progress() {
    return [this](std::size_t files, std::size_t total, std::uint64_t bytes, std::uint64_t total_bytes) {
        const double share = total_bytes ? static_cast<double>(bytes) / static_cast<double>(total_bytes) : 1.0;
        progress(1, 20.0 + 40.0 * share,
                 "Copying " + std::to_string(files) + " of " + std::to_string(total) + " files (" + megabytes(bytes) +
                     " of " + megabytes(total_bytes) + ")");
    };
}

object_carrying::KitLayerHook PackageBuild::shipped_kit_layers() {
    // The shipped samples' audio is hashed once, and only when a kit has a layer to move: most
    // exports carry no kit on a User Sample Bank, and hashing every sample would double the copy.
    auto by_digest = std::make_shared<std::optional<std::map<std::string, std::uint32_t>>>();
    // Each set's samples are read once, when its first kit comes by.
    auto samples = std::make_shared<std::map<std::string, std::shared_ptr<const kit_sample_refs::DonorSamples>>>();
    return [this, by_digest, samples](const std::string& donor_path, std::span<std::uint8_t> kit) -> std::int64_t {
        const DonorRecord* donor = nullptr;
        const SetFileIn planned = set_file_in(plan_.sets, donor_path);
        for (const DonorRecord& candidate : copy_.donor_records)
            for (const FileRecord& pcg : candidate.pcg_files)
                if (!donor && same_pcg_file(set_ref_for(candidate, pcg), name_in_set(candidate, pcg), planned.set, planned.name))
                    donor = &candidate;
        if (!donor) return 0;
        const std::optional<std::string> bank = sample_resolution::donor_userbank_uuid(*donor);
        if (!bank) return 0;
        std::set<kit_sample_refs::Field> fields = own_bank_fields(*bank);
        fields.insert(kit_sample_refs::SAMPLING_FIELD);
        std::shared_ptr<const kit_sample_refs::DonorSamples>& own = (*samples)[donor->id];
        if (!own) {
            std::vector<std::string> ksfs;
            for (const FileRecord& file : donor->ksf_files) ksfs.push_back(file.path);
            own = std::make_shared<const kit_sample_refs::DonorSamples>(ksfs, set_ref_of(*donor));
        }
        return static_cast<std::int64_t>(kit_sample_refs::relocate_kit_layers(
            kit, fields, [&](std::uint16_t old) -> std::optional<std::int64_t> {
                const std::optional<std::string> ksf = own->ksf(old);
                if (!ksf) return std::nullopt;
                if (!*by_digest) {
                    // Their audio is read from the package: every sample must be there.
                    finish_copying();
                    *by_digest = kit_sample_refs::shipped_sample_numbers(*staging_dir_, slug_);
                }
                if ((*by_digest)->empty()) return std::nullopt;
                const std::optional<std::string> digest = kit_sample_refs::ksf_audio_digest(*ksf, 0, set_ref_of(*donor));
                if (!digest) return std::nullopt;
                const auto found = (*by_digest)->find(*digest);
                if (found == (*by_digest)->end()) return std::nullopt;
                return found->second;
            }));
    };
}

void PackageBuild::root_ksc() {
    // A set without multisamples has nothing for a script to load.
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING || sample_plan_.kmp_names.empty()) return;
    package_id_ = random_uuid4();
    std::set<std::string> contributing;
    for (const SampleCopy& copy : sample_plan_.copies) contributing.insert(copy.donor_id);
    std::vector<std::pair<fs::path, SetRef>> scripts;
    for (const DonorRecord& donor : copy_.donor_records) {
        if (!contributing.contains(donor.id)) continue;
        for (const FileRecord& file : donor.ksc_files)
            if (!is_userbank_ksc_name(fs::path(file.path).filename().native()))
                scripts.emplace_back(name_in_set(donor, file), set_ref_for(donor, file));
    }
    const fs::path out = slug_ + ".KSC";
    files_.write_text(*staging_dir_, out, root_ksc_text(package_id_, exs_bank_lines(scripts), sample_plan_.kmp_names));
    result_.root_ksc = true;
    result_.needs.push_back("Load " + out.filename().string() + " with your new set: it brings the samples its sounds "
                            "play.");
}

void PackageBuild::sampling_mode() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return renumber_added_zones();
    if (!result_.root_ksc) return;
    // The working copy is relocated in memory: the .PCG reaches the drive once, when it is whole.
    const fs::path ksc = slug_ + ".KSC";
    std::set<std::string> donor_ids;
    for (const auto& entry : donor_bank_ids_) donor_ids.insert(entry.second);
    std::vector<std::string> runs(donor_ids.begin(), donor_ids.end());
    if (runs.empty()) runs.push_back(package_id_);
    std::vector<std::string> isolated;
    // Each run touches only its own bank, and relocated zones count as fixed, so the runs stack.
    // The first run alone moves the sets' own Sampling Mode zones onto the numbers their files
    // now ship under: after it, such a zone may be one a run relocated.
    bool first = true;
    for (const std::string& id : runs) {
        SamplingRelocationInputs inputs;
        inputs.renumber_sampling_zones = std::exchange(first, false);
        inputs.own_bank_id = id;
        inputs.provenance = provenance_ ? &*provenance_ : nullptr;
        inputs.placed = placed_objects(&plan_);
        // The script names bare files, which the keyboard finds in the folder named like it.
        // Read and written through the staging folder held.
        bool changed = false;
        const RelocationReport report =
            relocate_to_sampling_mode(*staging_dir_, pcg_, pcg_shown(), ksc, slug_, inputs, changed);
        if (changed) (void)changed_pcg();
        relocation_reports_.push_back(Json::object({{"bankId", id}, {"report", report.to_json()}}));
        for (const std::string& example : report.unshipped_examples) tell_user(example);
        for (std::int64_t number : report.ambiguous_numbers)
            result_.warnings.push_back("Multisample " + std::to_string(number) + " of bank " + id +
                                       " is claimed by more than one shipped file; its references stay on that bank.");
        if (id == package_id_) continue;
        const std::int64_t left = report.zones_left_unshipped + report.zones_returned_to_donor_bank +
                                  report.exi_zones_left + report.steps_left_unshipped;
        (left > 0 ? linked_bank_ids_ : isolated).push_back(id);
    }
    if (!linked_bank_ids_.empty()) {
        std::vector<std::string> kmps;
        std::vector<fs::path> donor_scripts;
        donor_userbanks::TrimOptions options;
        for (const DonorRecord& donor : copy_.donor_records) {
            auto bank = donor_bank_ids_.find(donor.id);
            if (bank == donor_bank_ids_.end() ||
                std::find(linked_bank_ids_.begin(), linked_bank_ids_.end(), bank->second) == linked_bank_ids_.end())
                continue;
            std::string script_name;
            for (const FileRecord& file : donor.ksc_files)
                if (is_userbank_ksc_name(fs::path(file.path).filename().native())) {
                    donor_scripts.emplace_back(file.path);
                    options.sets.emplace(file.path, set_ref_for(donor, file));
                    if (script_name.empty()) script_name = fs::path(file.path).filename().string();
                }
            const BankDirectory declared = BankDirectory::from_donor(donor);
            for (const SampleCopy& copy : sample_plan_.copies) {
                if (copy.donor_id != donor.id || lower_name(name_suffix(copy.destination)) != ".kmp") continue;
                const std::string name = final_name(copy.destination);
                kmps.push_back(name);
                // A number the set's own bank declares is a primary reference; any other file is
                // reached through the second sub-bank only.
                donor_userbanks::KmpRefs refs;
                const std::optional<std::uint32_t> number = kmp_number(copy.source, copy.source_set());
                if (number && declared.name_of(*number)) refs.userbank = {*number};
                else refs.bank2 = true;
                options.kmp_refs[lower_name(name)] = refs;
                if (!script_name.empty()) options.kmp_donor_userbank[lower_name(name)] = script_name;
            }
        }
        const donor_userbanks::UserBankTrimResult trimmed = donor_userbanks::build_trimmed_userbank_ksc(
            *staging_dir_, slug_, kmps, donor_scripts, linked_bank_ids_.front(), options, false);
        userbank_written_ = true;
        for (const std::string& warning : trimmed.warnings) tell_user(warning);
        // The user's own sample script travels, trimmed to the samples it keeps.
        result_.copied.push_back(fs::path(trimmed.ksc_path).filename().string());
    }
    if (!linked_bank_ids_.empty()) {
        for (const DonorRecord& donor : copy_.donor_records) {
            const auto bank = donor_bank_ids_.find(donor.id);
            if (bank != donor_bank_ids_.end() &&
                std::find(linked_bank_ids_.begin(), linked_bank_ids_.end(), bank->second) != linked_bank_ids_.end())
                bank_sets_.push_back(donor.name);
        }
        // A condition of the package, not a detail: said before anything else.
        bank_route_ = "Your new set needs the User Sample Banks of " + listed_names(bank_sets_) +
                      ": some of their sounds play from those banks, not from the samples your new set brings. "
                      "Load " + donor_userbanks::userbank_ksc_name(slug_) + " with your new set, as the load guide "
                      "says.";
        if (!result_.customer_warnings) result_.customer_warnings.emplace();
        result_.customer_warnings->insert(result_.customer_warnings->begin(), bank_route_);
        result_.needs.insert(result_.needs.begin(), bank_route_);
    }
    isolate_package_identity(*staging_dir_, isolated, package_id_, false);
    std::set<std::string> expected(linked_bank_ids_.begin(), linked_bank_ids_.end());
    expected.insert(lower_name(package_id_));
    if (bank_ids_in_package(*staging_dir_) != expected)
        block("The sample scripts of your new set name other sample banks than the set ships or links to.");
}

void PackageBuild::silent_layers() {
    if (!request_.switch_off_mute_layers) return;
    const bool adding = result_.package_mode == PACKAGE_MODE_SET_ADDING;
    // A new set holds what its script ships; a set added to holds what each Program's own set holds.
    SamplingNumbers shipped;
    if (!adding && result_.root_ksc)
        shipped = shipped_sampling_numbers(*staging_dir_, slug_ + ".KSC", slug_).shipped;
    std::map<std::string, SamplingNumbers> held_by_set;
    auto held_of = [&](const PcgObjectAllocation& allocation) -> const SamplingNumbers& {
        if (!adding) return shipped;
        const DonorRecord* donor = nullptr;
        const SetFileIn planned = set_file_in(plan_.sets, allocation.source.source_pcg_path);
        for (const DonorRecord& candidate : copy_.donor_records)
            for (const FileRecord& pcg : candidate.pcg_files)
                if (!donor && same_pcg_file(set_ref_for(candidate, pcg), name_in_set(candidate, pcg), planned.set, planned.name))
                    donor = &candidate;
        const std::string key = donor ? donor->id : std::string();
        auto found = held_by_set.find(key);
        if (found == held_by_set.end())
            found = held_by_set.emplace(key, donor ? held_sampling_numbers(*donor) : SamplingNumbers{}).first;
        return found->second;
    };

    const std::shared_ptr<const PcgInventory> parsed = pcg_inventory();
    const PcgInventory& inventory = *parsed;
    const Bytes& bytes = pcg_;
    // Found before any is switched off: bytes lent to their writer are taken back only when a
    // layer will change.
    struct Silent {
        std::size_t at;
        std::size_t size;
        std::vector<MuteLayer> layers;
    };
    std::vector<Silent> silent;
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (const PcgObjectAllocation& allocation : plan_.object_allocations) {
        // Only what this export wrote: the user's own Programs stay as they are.
        if (allocation.source.object_type != "Program" || allocation.target_slot_index < 0 ||
            (allocation.status != "transplanted" && allocation.status != "bank_transplanted"))
            continue;
        const PcgBankMap* bank = nullptr;
        for (const PcgBankMap& candidate : inventory.bank_maps)
            if (candidate.object_type == "Program" && candidate.label == allocation.target_bank_label &&
                candidate.bank_index == allocation.target_bank_index)
                bank = &candidate;
        if (!bank || allocation.target_slot_index >= static_cast<std::int64_t>(bank->slots.size())) continue;
        if (!seen.emplace(bank->bank_index, allocation.target_slot_index).second) continue;
        const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(allocation.target_slot_index)];
        const auto at = static_cast<std::size_t>(slot.offset);
        const auto size = static_cast<std::size_t>(bank->object_size);
        if (slot.offset < 0 || at + size > bytes.size()) continue;
        std::vector<MuteLayer> found = mute_layers(ByteView(bytes.data() + at, size), held_of(allocation));
        if (!found.empty()) silent.push_back({at, size, std::move(found)});
    }
    if (silent.empty()) return;
    Bytes& changed = changed_pcg();
    std::int64_t layers = 0;
    std::int64_t programs = 0;
    for (const Silent& program : silent) {
        const std::int64_t off = switch_off(std::span<std::uint8_t>(changed.data() + program.at, program.size), program.layers);
        layers += off;
        programs += off > 0 ? 1 : 0;
    }
    fix_bank_checksums(changed);
    if (layers == 0) return;
    tell_user("Switched off " + std::to_string(layers) + " silent layer(s) in " + std::to_string(programs) +
              " Program(s).");
}

}  // namespace quorvex::packager_detail
