// The files of a package beside its .PCG: the load guide and read-me, the Logs and Reports folders
// and manifest.json, all written into the staging folder.
#include <algorithm>
#include <set>
#include <sys/stat.h>

#include "core/adding/set_adding.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/package/packager_build.hpp"
#include "core/package/written_file_marks.hpp"
#include "core/export/loading_guide.hpp"
#include "core/export/replaced_banks.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/samples/donor_userbanks.hpp"
#include "core/export/validation.hpp"
#include "core/platform/model_profile.hpp"
#include "core/platform/target_label.hpp"
#include "core/sets/own_set.hpp"
#include "parsers/set_files.hpp"
#include "files/identity/hashing.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/folder/held_acts.hpp"
#include "files/held/file_reads.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex::packager_detail {

namespace {

constexpr std::string_view BEFORE_SAVE =
    "Save what your keyboard holds first (Save All) if you want to keep it: loading this set replaces the banks it "
    "holds and every Set List.";
constexpr std::string_view LOADS_ALL_BANKS =
    "Loads every Program and Combination bank of this set (slots without a new sound hold Inits) and its Set Lists.";
constexpr std::string_view LOADS_USED_BANKS =
    "Loads the banks that hold this set's sounds, and its Set Lists; every other bank on the keyboard stays as it is.";

std::string underlined(const std::string& title) { return title + "\n" + std::string(title.size(), '=') + "\n"; }

Json texts(const std::vector<std::string>& lines) {
    Json out = Json::array();
    for (const std::string& line : lines) out.push_back(line);
    return out;
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> PackageBuild::warnings_and_notes() const {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    for (const std::string& warning : result_.customer_warnings.value_or(std::vector<std::string>{}))
        (is_routine_plan_note(warning) ? out.second : out.first).push_back(warning);
    return out;
}

std::vector<std::string> PackageBuild::added_banks_told() {
    const DonorRecord* own = add_base_donor(copy_);
    const std::string original = add_base_original_pcg(copy_);
    if (!own || original.empty() || plan_.base_pcg_path.empty()) return {};
    // The set as the owner keeps it on the keyboard: the one they saved, whatever copy the sounds
    // were added to.
    const SetRef own_set = set_ref_for(*own, original);
    std::shared_ptr<const PcgInventory> owner_inventory;
    std::shared_ptr<const slot_occupancy::BankOccupancy> owner_states;
    try {
        owner_inventory = cached_pcg_inventory(original, own_set);
        owner_states = slot_occupancy::cached_bank_slot_conditions({own_set, original}, owner_inventory.get());
    } catch (const std::exception& fault) {
        // A set that cannot be read now is told without its counts.
        if (!is_file_or_value_fault(fault)) throw;
    }
    const OwnerBanks owner{own->name, owner_inventory.get(), owner_states.get()};
    // The slots the new sounds take, by the keyboard's bank: the plan names the base's banks.
    const std::shared_ptr<const PcgInventory> base = cached_pcg_inventory(plan_.base_pcg_path, plan_.base_set);
    std::set<AddedSlot> added;
    for (const PcgObjectAllocation& allocation : plan_.object_allocations) {
        if (allocation.target_slot_index < 0 ||
            (allocation.status != "transplanted" && allocation.status != "bank_transplanted"))
            continue;
        for (const PcgBankMap& bank : base->bank_maps)
            if (bank.object_type == allocation.source.object_type && bank.label == allocation.target_bank_label &&
                bank.bank_index == allocation.target_bank_index)
                added.insert({bank.object_type, bank.device_bank_id, allocation.target_slot_index});
    }
    const std::vector<CarriedBankNote> carried = carried_banks_told();
    const std::string package_pcg = slug_.empty() ? fs::path(original).filename().string() : slug_ + ".PCG";
    const bool changes = base_changes(copy_, plan_.base_pcg_path).any();
    const std::string platform = detect_model_profile(plan_.base_pcg_path, plan_.base_set);
    // The banks that come back with the owner's changes, told by the bytes of the file loaded
    // against those of the set as saved; every bank, when the saved set cannot be read now.
    const auto changed_in = [&](const PcgInventory& banks, std::shared_ptr<const Bytes> bytes) {
        std::set<BankKey> changed;
        if (!changes) return changed;
        try {
            // Nothing written yet: the base the sounds are added to is the file's every other slot.
            if (request_.dry_run) bytes = read_shared_set_file(plan_.base_set, plan_.base_pcg_path, SetFileKind::Pcg);
            const std::shared_ptr<const Bytes> saved = read_shared_set_file(own_set, original, SetFileKind::Pcg);
            if (owner_inventory && saved && bytes)
                return banks_changed_from_saved(ByteView(*saved), *owner_inventory, ByteView(*bytes), banks, added);
        } catch (const std::exception& fault) {
            if (!is_file_or_value_fault(fault)) throw;
        }
        for (const PcgBankMap& bank : banks.bank_maps) changed.insert({bank.object_type, bank.device_bank_id});
        return changed;
    };
    if (request_.dry_run) {
        // Nothing written yet: the base's banks, only those the new sounds land in when the export
        // leaves out the banks it does not change.
        PcgInventory kept;
        for (const PcgBankMap& bank : base->bank_maps) {
            const bool used = std::any_of(added.begin(), added.end(), [&](const AddedSlot& slot) {
                return slot.object_type == bank.object_type && slot.device_bank_id == bank.device_bank_id;
            });
            if (used || !prunes_banks()) kept.bank_maps.push_back(bank);
        }
        return added_bank_lines(kept, platform, owner, added, package_pcg,
                                changed_in(kept, nullptr), carried);
    }
    const std::shared_ptr<const PcgInventory> written = written_pcg_inventory_ ? written_pcg_inventory_
                                                        : written_pcg_ ? shared_pcg_inventory_bytes(ByteView(*written_pcg_), pcg_shown())
                                                                       : pcg_inventory();
    return added_bank_lines(*written, pcg_platform_, owner, added, package_pcg, changed_in(*written, written_pcg_), carried);
}

std::vector<CarriedBankNote> PackageBuild::carried_banks_told() const {
    std::vector<CarriedBankNote> carried;
    for (const PlannedBankTransplant& transplant : plan_.bank_transplants) {
        if (transplants_ && !transplants_->applied) break;
        const SetRef set = set_ref_in(plan_.sets, transplant.source_pcg_path);
        carried.push_back({transplant.object_type, transplant.target_device_bank_id,
                           fs::path(transplant.source_pcg_path).stem().string(),
                           korg_bank_name(transplant.object_type, transplant.source_device_bank_id,
                                          detect_model_profile(transplant.source_pcg_path, set))});
    }
    return carried;
}

std::vector<std::string> PackageBuild::replaced_banks_told() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return added_banks_told();
    const std::vector<CarriedBankNote> carried = carried_banks_told();
    // Only an emptied copy stands for a set the owner keeps on the keyboard: any other base's own
    // sounds are in the package's banks themselves.
    const std::optional<EmptiedCopyOrigin> origin = emptied_copy_origin(plan_.base_pcg_path);
    std::optional<OwnerBanks> owner;
    EmptiedCopyOwner owner_set;
    if (origin) {
        try {
            owner_set = emptied_copy_owner(*origin, project_set_pcg_sets(copy_));
            owner = OwnerBanks{fs::path(origin->source).stem().string(), owner_set.inventory.get(), owner_set.states.get()};
        } catch (const std::exception& fault) {
            // A set that cannot be read now is told without its counts.
            if (!is_file_or_value_fault(fault)) throw;
        }
    }
    if (request_.dry_run) {
        // Nothing written yet: the banks the .PCG will hold, the plan's base as the export will
        // cut it (an emptied copy keeps only the banks its sounds land in).
        if (plan_.base_pcg_path.empty()) return {};
        const std::shared_ptr<const PcgInventory> base =
            cached_pcg_inventory(plan_.base_pcg_path, set_ref_in(plan_.sets, plan_.base_pcg_path));
        PcgInventory kept;
        for (const PcgBankMap& bank : base->bank_maps) {
            const bool used =
                std::any_of(plan_.object_allocations.begin(), plan_.object_allocations.end(), [&](const auto& a) {
                    return a.source.object_type == bank.object_type && a.target_bank_index == bank.bank_index &&
                           a.target_slot_index >= 0 && is_repoint_carried(a.status);
                });
            if (!origin || used) kept.bank_maps.push_back(bank);
        }
        const std::string platform = detect_model_profile(plan_.base_pcg_path, set_ref_in(plan_.sets, plan_.base_pcg_path));
        return replaced_bank_lines(kept, platform, owner, carried);
    }
    // The .PCG as written and read back, else as the steps left it.
    const std::shared_ptr<const PcgInventory> written = written_pcg_inventory_ ? written_pcg_inventory_
                                                        : written_pcg_ ? shared_pcg_inventory_bytes(ByteView(*written_pcg_), pcg_shown())
                                                                       : pcg_inventory();
    return replaced_bank_lines(*written, pcg_platform_, owner, carried);
}

bool PackageBuild::output_on_removable_drive() {
    if (!on_removable_) on_removable_ = output_ && on_removable_drive(*output_);
    result_.on_removable_drive = *on_removable_;
    return *on_removable_;
}

void PackageBuild::guide_and_read_me() {
    if (result_.package_mode == PACKAGE_MODE_SET_ADDING) return add_mode_read_me();
    NewSetGuideInputs inputs;
    inputs.target_device = copy_.output.target_device;
    inputs.package_name = request_.naming.written;
    inputs.pcg = slug_ + ".PCG";
    if (result_.root_ksc) {
        inputs.ksc = slug_ + ".KSC";
        // Read through the staging folder held: its path may name another folder by now.
        inputs.names_libraries = ksc_names_libraries(*staging_dir_, inputs.ksc);
    }
    if (userbank_written_) {
        inputs.userbank = donor_userbanks::userbank_ksc_name(slug_);
        inputs.user_sample_bank = true;
        inputs.bank_sets = bank_sets_;
    }
    inputs.loads_all = std::string(pruned() ? LOADS_USED_BANKS : LOADS_ALL_BANKS);
    inputs.before_save = std::string(BEFORE_SAVE);
    guide_ = new_set_guide(inputs);
    const bool on_drive = output_on_removable_drive();
    if (on_drive) put_ready_on_drive_first(guide_, {});
    else put_copy_onto_drive(guide_, slug_);
    result_.loading_guide = guide_;

    const std::string platform = target_platform(copy_.output.target_device);
    std::string text = underlined("Your new set: " + request_.naming.written);
    text += "\nMade for: " + target_label(copy_.output.target_device) + "\n";
    text += "\nWHAT THIS IS\n" + base_note(platform, plan_.base_pcg_path, plan_.base_pcg_reason, {}) + "\n";
    result_.replaced_banks = replaced_banks_told();
    if (!result_.replaced_banks.empty()) {
        text += "\nWHAT LOADING IT REPLACES ON YOUR KEYBOARD\n";
        for (const std::string& line : result_.replaced_banks) text += "- " + line + "\n";
    }
    text += "\nFILES\n" + slug_ + ".PCG: the set's sounds and Set Lists.\n";
    if (result_.root_ksc) text += slug_ + ".KSC: the script that loads the set's samples.\n";
    if (!sample_plan_.kmp_names.empty()) text += slug_ + "/: the samples.\n";
    text += "\n" + (on_drive ? ready_on_drive({}) : copy_onto_drive(slug_)) + "\n";
    text += "\n" + guide_text(guide_);
    if (!sample_plan_.kmp_names.empty())
        text += "\nTO HAVE THE SAMPLES BACK\nLoad " + slug_ + ".KSC after every switch-on, or add it to KSC "
                "Auto-Load so the keyboard loads it by itself.\n";
    // Each section after the guide stands apart by a blank line, however the guide ended.
    if (!text.ends_with('\n')) text += '\n';
    // The warnings to act on first; the routine notes after.
    const auto [warnings, notes] = warnings_and_notes();
    if (!warnings.empty()) {
        text += "\nWARNINGS\n";
        for (const std::string& warning : warnings) text += "- " + warning + "\n";
    }
    if (!notes.empty()) {
        text += "\nNOTES (nothing to do)\n";
        for (const std::string& note : notes) text += "- " + note + "\n";
    }
    text += "\nMade with Plexa Studio " + env_.app_version + ".\n";
    write_own_text(*staging_dir_, {}, READ_ME_FILE, text);
}

void PackageBuild::write_own_text(const Dir& folder, std::string_view below, std::string_view name, const std::string& text) {
    files_.write_text(folder, fs::path(name), text);
    // Its digest from the bytes it was written from: on a drive whose identities cannot tell a
    // rewrite, its mark in the manifest needs no read of it back.
    own_digests_[below.empty() ? std::string(name) : std::string(below) + "/" + std::string(name)] =
        sha256_hex(std::string_view(text));
}

Json PackageBuild::manifest(const std::vector<std::string>& package_files) const {
    const TargetDevice& device = target_device_info(copy_.output.target_device);
    Json out = Json::object();
    out["generator"] = std::string(PACKAGE_GENERATOR);
    out["generatorVersion"] = env_.app_version;
    out["manifestVersion"] = 1;
    out["packageMode"] = result_.package_mode;
    const bool add_mode = result_.package_mode == PACKAGE_MODE_SET_ADDING;
    out["sampleStrategy"] = add_mode                          ? (carries_libraries() ? "carried" : "linked")
                            : sample_plan_.kmp_names.empty()   ? "none"
                            : linked_bank_ids_.empty()        ? "SamplingMode"
                                                              : "SamplingModeWithLinkedBanks";
    out["packageName"] = request_.naming.name;  // what an export of this very name replaces
    out["setName"] = slug_;
    out["createdUtc"] = created_utc_;
    out["targetDevice"] = copy_.output.target_device;
    out["targetLabel"] = std::string(device.label);
    Json base = Json::object();
    base["path"] = plan_.base_pcg_path;
    base["reason"] = plan_.base_pcg_reason;
    base["note"] = base_note(target_platform(copy_.output.target_device), plan_.base_pcg_path, plan_.base_pcg_reason,
                             own_set_name());
    base["platform"] = detect_model_profile(plan_.base_pcg_path, plan_.base_set);
    base["pruned"] = pruned();
    // The user's saved set: the banks the package leaves out stay on the keyboard as saved there.
    if (add_mode) base["savedSet"] = add_base_original_pcg(copy_);
    out["base"] = std::move(base);
    Json files = Json::object();
    files["pcg"] = slug_ + ".PCG";
    files["ksc"] = result_.root_ksc ? slug_ + ".KSC" : std::string();
    files["userBankKsc"] = userbank_written_ ? donor_userbanks::userbank_ksc_name(slug_) : std::string();
    files["readme"] = std::string(READ_ME_FILE);
    files["checksumReport"] = checksum_report_ ? std::string(CHECKSUM_REPORT_FILE) : std::string();
    // Carried libraries keep folders of their own.
    files["sampleFolder"] = !add_mode && sample_plan_.bytes > 0 ? slug_ : std::string();
    out["files"] = std::move(files);
    out["pcgSha256"] = written_pcg_digest_.valid()
                         ? written_pcg_digest_.get()
                         : sha256_hex(staging_dir_->read(slug_ + ".PCG", set_file_cap(SetFileKind::Pcg)));
    // The files a keyboard saves a set over (the .PCG and .KSC files at the package's top), each by
    // what this export wrote: a later export replaces the package only while they hold it still, or
    // the user agreed. The libraries' own files below are copies, not read again here.
    // Each with the identity it was read back with, for the next export under this name.
    Json written = Json::object();
    written_files_.clear();
    for (const std::string& name : package_files) {
        const std::string ending = lower_name(fs::path(name).extension().string());
        if (name == slug_ + ".PCG") {
            written[name] = out["pcgSha256"];
            if (written_pcg_identity_)
                written_files_.push_back(FileMark{written_pcg_identity_, out["pcgSha256"].get<std::string>()});
        } else if (!fs::path(name).has_parent_path() && (ending == ".pcg" || ending == ".ksc")) {
            const std::uint64_t cap = set_file_cap(ending == ".pcg" ? SetFileKind::Pcg : SetFileKind::Ksc);
            const UniqueFd fd = staging_dir_->open_regular(name, cap);
            const Bytes bytes = read_held_file(fd, cap, staging_dir_->shown_for(name));
            const std::string digest = sha256_hex(ByteView(bytes));
            written[name] = digest;
            written_files_.push_back(FileMark{identity_of(held_status(fd, staging_dir_->shown_for(name))), digest});
        }
    }
    out["fileSha256"] = std::move(written);
    out["packageBankId"] = package_id_;
    out["linkedBankIds"] = texts(linked_bank_ids_);
    Json lists = Json::array();
    for (std::int64_t index : set_lists_written()) lists.push_back(index);
    out["setListsWritten"] = std::move(lists);
    Json placed = Json::array();
    for (const PatchTargetReference& reference : plan_.patch_references) {
        Json entry = Json::object();
        entry["patchId"] = reference.patch_id;
        entry["name"] = reference.display_name;
        entry["setList"] = zero_padded(reference.target_set_list_index);
        entry["slot"] = reference.target_slot_index;
        entry["objectType"] = reference.object_type;
        entry["bankLabel"] = reference.target_bank_label;
        entry["slotIndex"] = reference.target_object_slot_index;
        entry["status"] = reference.allocation_status.empty() ? reference.status : reference.allocation_status;
        placed.push_back(std::move(entry));
    }
    out["placed"] = std::move(placed);
    std::int64_t kmps = 0;
    std::int64_t ksfs = 0;
    for (const SampleCopy& copy : sample_plan_.copies) {
        if (!copy.ships) continue;
        // Carried libraries bring their scripts too, which are neither.
        const std::string suffix = lower_name(name_suffix(copy.destination));
        if (suffix == ".kmp") ++kmps;
        else if (suffix == ".ksf") ++ksfs;
    }
    out["samples"] = Json::object({{"kmpCount", kmps}, {"ksfCount", ksfs}, {"bytes", sample_plan_.bytes}});
    std::set<std::string> contributing;
    for (const PatchSelection& patch : copy_.patches)
        if (patch.selected && !patch.target_slot.empty()) contributing.insert(patch.donor_record_id);
    Json sets = Json::array();
    for (const DonorRecord& donor : copy_.donor_records) {
        if (!contributing.contains(donor.id)) continue;
        sets.push_back(Json::object({{"id", donor.id}, {"name", donor.name}, {"rootPath", donor.root_path}}));
    }
    out["sets"] = std::move(sets);
    out["usable"] = usable();
    out["blockingErrors"] = texts(result_.blocking_errors.value_or(std::vector<std::string>{}));
    // Every file the package holds: a later export replaces the folder only while it holds
    // nothing else.
    out["packageFiles"] = texts(package_files);
    return out;
}

namespace {

void gather_package_files(FolderListings& listings, const fs::path& at, std::set<std::string>& names) {
    for (const HeldEntry& entry : listings.list(at)) {
        const fs::path relative = at / entry.name;
        if (S_ISREG(entry.info.st_mode)) {
            if (relative != STAGING_MARKER_FILE) names.insert(relative.generic_string());
        } else if (S_ISDIR(entry.info.st_mode)) {
            gather_package_files(listings, relative, names);
        }
    }
}

}  // namespace

std::vector<std::string> package_file_list(FolderListings& listings) {
    std::set<std::string> names{std::string(MANIFEST_FILE)};
    gather_package_files(listings, fs::path(), names);
    return {names.begin(), names.end()};
}

FolderListings& PackageBuild::package_listings() {
    if (!package_listings_) package_listings_.emplace(*staging_dir_);
    return *package_listings_;
}

void PackageBuild::write_manifest() {
    const std::vector<std::string> names = package_file_list(package_listings());
    Json made = manifest(names);
    // Every other file by its mark as written: a later sweep removes only what still holds it,
    // never a file the keyboard or the user saved under its name since.
    std::map<std::string, std::string> known = own_digests_;
    known.insert(copied_digests_.begin(), copied_digests_.end());
    made["fileMarks"] = written_file_marks(package_listings(), names, made["fileSha256"], known);
    files_.write_text(*staging_dir_, MANIFEST_FILE, dump_json_indented(made, 2) + "\n");
    package_listings_->written(std::string(MANIFEST_FILE));
}

void PackageBuild::logs_reports_manifest() {
    created_utc_ = utc_now_iso();
    if (report_folders_.joinable()) report_folders_.join();
    // Made beneath the staging folder held, with no link on the way, and written through them.
    const Dir logs = staging_dir_->make_folders("Logs");
    const Dir reports = staging_dir_->make_folders("Reports");

    std::string lines;
    for (const Json& line : log_lines_) lines += dump_json_compact(line) + "\n";
    write_own_text(logs, "Logs", "export.log", lines);
    write_own_text(logs, "Logs", "result.json", dump_json_indented(result_.to_json(false), 2) + "\n");
    if (blocked()) {
        std::string text;
        for (const std::string& error : *result_.blocking_errors) text += error + "\n";
        write_own_text(logs, "Logs", "blocking-errors.txt", text);
    }
    // The result names the first few warnings and points here for the rest.
    if (result_.customer_warnings && !result_.customer_warnings->empty()) {
        std::string text;
        for (std::string warning : *result_.customer_warnings) {
            std::replace(warning.begin(), warning.end(), '\n', ' ');
            text += warning + "\n";
        }
        write_own_text(logs, "Logs", BUILD_WARNINGS_FILE, text);
    }

    Json summary = Json::object();
    summary["packageName"] = request_.naming.name;
    summary["setName"] = slug_;
    summary["targetDevice"] = copy_.output.target_device;
    summary["setListsWritten"] = set_lists_written();
    summary["placedAt"] = texts(result_.placed_at.value_or(std::vector<std::string>{}));
    summary["blockingErrors"] = texts(result_.blocking_errors.value_or(std::vector<std::string>{}));
    write_own_text(reports, "Reports", "summary.json", dump_json_indented(summary, 2) + "\n");
    write_own_text(reports, "Reports", "samples.json", dump_json_indented(sample_plan_.to_json(), 2) + "\n");
    if (request_.full_reports) {
        write_own_text(reports, "Reports", "merge-plan.json", dump_json_indented(plan_.to_json(), 2) + "\n");
        if (set_list_result_)
            write_own_text(reports, "Reports", "set-lists.json", dump_json_indented(set_list_result_->to_dict(), 2) + "\n");
        if (result_.root_ksc)
            write_own_text(reports, "Reports", "sampling-relocation.json", dump_json_indented(relocation_reports_, 2) + "\n");
        if (integrity_)
            write_own_text(reports, "Reports", "pcg-integrity.json", dump_json_indented(integrity_->to_dict(), 2) + "\n");
    }
    write_manifest();
}

}  // namespace quorvex::packager_detail
