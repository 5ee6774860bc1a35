#include "core/samples/sample_transfer.hpp"

#include <algorithm>
#include <filesystem>

#include "core/build/merge_planning.hpp"
#include "core/build/set_adding.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/file_attributes.hpp"
#include "utils/hashing.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const DonorRecord* donor_of(const Project& project, const std::string& id) {
    for (const DonorRecord& donor : project.donor_records)
        if (donor.id == id) return &donor;
    return nullptr;
}

// The record of one slot of a bank, read once per request. A file fault propagates as such.
const Bytes& record_of(TransferCache& cache, const std::string& pcg, const PcgBankMap& bank, std::size_t slot) {
    FileIdentity identity = file_identity(pcg);
    auto& records = cache.records[{pcg, static_cast<std::uint64_t>(identity.size), identity.mtime_ns}];
    std::int64_t offset = bank.slots[slot].offset;
    auto found = records.find(offset);
    if (found != records.end()) return found->second;
    Bytes record = read_set_file_range(pcg, SetFileKind::Pcg, static_cast<std::uint64_t>(offset),
                                       static_cast<std::size_t>(std::max<std::int64_t>(bank.object_size, 0)));
    return records.emplace(offset, std::move(record)).first->second;
}

const std::optional<std::string>& userbank_uuid_of(const Project& project, const std::string& donor_id,
                                                   TransferCache& cache) {
    auto found = cache.userbank_uuid.find(donor_id);
    if (found != cache.userbank_uuid.end()) return found->second;
    std::optional<std::string> uuid;
    if (const DonorRecord* donor = donor_of(project, donor_id)) {
        for (const FileRecord& ksc : donor->ksc_files) {
            if (!is_userbank_ksc(ksc.path)) continue;
            uuid = hd1_ms_decoding::userbank_uuid_from_ksc(ksc.path);
            if (uuid && !uuid->empty()) break;
            uuid.reset();
        }
    }
    return cache.userbank_uuid.emplace(donor_id, std::move(uuid)).first->second;
}

const TransferCache::BadgeExtras& badge_extras_of(const Project& project, const std::string& donor_id,
                                                  TransferCache& cache) {
    std::pair<std::string, std::string> key{donor_id, project.output.target_device};
    auto found = cache.badge_extras.find(key);
    if (found != cache.badge_extras.end()) return found->second;
    TransferCache::BadgeExtras extras;
    extras.factory_exs = hd1_ms_decoding::factory_exs_for(project.output.target_device);
    if (const DonorRecord* donor = donor_of(project, donor_id)) {
        extras.ms0_has_samples = ms0_has_samples(*donor);
        if (is_multi_library(*donor)) extras.library_ids = library_bank_ids(*donor);
    }
    return cache.badge_extras.emplace(std::move(key), std::move(extras)).first->second;
}

}  // namespace

std::string_view rollup_combi_transfer_class(const std::vector<std::string_view>& program_classes) {
    if (program_classes.empty()) return TRANSFER_COMBI;
    auto any = [&](std::string_view wanted) {
        return std::find(program_classes.begin(), program_classes.end(), wanted) != program_classes.end();
    };
    if (any(hd1_ms_decoding::TRANSFER_BUILTIN)) return hd1_ms_decoding::TRANSFER_BUILTIN;
    if (any(hd1_ms_decoding::TRANSFER_SHIPS)) return hd1_ms_decoding::TRANSFER_SHIPS;
    return hd1_ms_decoding::TRANSFER_ROM;
}

bool ms0_has_samples(const DonorRecord& donor) {
    for (const FileRecord& kmp : donor.kmp_files) {
        if (!fs::path(kmp.name).stem().string().ends_with("000")) continue;
        fs::path folder = fs::path(kmp.path).replace_extension();
        std::error_code error;
        if (!fs::is_directory(folder, error) || error) continue;
        for ([[maybe_unused]] const fs::path& sample : korg_glob(folder, "*.KSF")) return true;
    }
    return false;
}

std::string resolved_key(std::string_view raw) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(raw), error);
    if (error) return lowered(raw);
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) return lowered(raw);
    return lowered(resolved.string());
}

std::int64_t patch_sample_bytes(const PatchSelection& patch, const SizeMap& sizes) {
    std::set<std::string> seen;
    std::int64_t total = 0;
    for (const std::string& path : patch.required_file_paths) {
        std::string key = resolved_key(path);
        if (!seen.insert(key).second) continue;
        auto size = sizes.find(key);
        if (size != sizes.end()) total += size->second;
    }
    return total;
}

std::string_view placement_transfer_class(const Project& project, const PatchSelection& patch, TransferCache& cache) {
    std::string type = lowered(strip_unicode(patch.source_reference_type));
    bool combination = type == "combination" || type == "combi";
    if (!combination && type != "program") return hd1_ms_decoding::TRANSFER_ROM;
    std::string_view cannot_tell = combination ? TRANSFER_COMBI : hd1_ms_decoding::TRANSFER_ROM;

    std::string pcg = strip_unicode(patch.source_pcg_path);
    if (pcg.empty()) pcg = strip_unicode(patch.pcg_file);
    std::string bank_text = strip_unicode(patch.source_reference_bank);
    std::string slot_text = strip_unicode(patch.source_reference_slot);
    if (pcg.empty() || !all_digits(bank_text) || !all_digits(slot_text)) return cannot_tell;
    std::int64_t bank_id = std::stoll(bank_text);
    std::int64_t slot = std::stoll(slot_text);

    try {
        std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(pcg);
        const std::optional<std::string>& uuid = userbank_uuid_of(project, patch.donor_record_id, cache);
        const TransferCache::BadgeExtras& extras = badge_extras_of(project, patch.donor_record_id, cache);

        auto prog_class = [&](std::int64_t program_bank, std::int64_t program_slot) -> std::string_view {
            const PcgBankMap* bank = find_bank_by_device_id(*inventory, "Program", program_bank);
            if (!bank || program_slot < 0 || program_slot >= static_cast<std::int64_t>(bank->slots.size()))
                return hd1_ms_decoding::TRANSFER_ROM;
            const Bytes& record = record_of(cache, pcg, *bank, static_cast<std::size_t>(program_slot));
            return hd1_ms_decoding::badge_class(record, uuid.value_or(""), extras.ms0_has_samples, extras.factory_exs,
                                                extras.library_ids);
        };
        if (!combination) return prog_class(bank_id, slot);

        const PcgBankMap* bank = find_bank_by_device_id(*inventory, "Combination", bank_id);
        if (!bank || slot >= static_cast<std::int64_t>(bank->slots.size())) return TRANSFER_COMBI;
        Bytes record = record_of(cache, pcg, *bank, static_cast<std::size_t>(slot));
        std::vector<std::pair<std::int64_t, std::int64_t>> references;
        if (project.timbre_repoints.is_object() && !project.timbre_repoints.empty()) {
            references = effective_program_references(project, pcg, bank_id, slot, record, false);
        } else {
            for (const hd1_timbre_decoding::ProgramPair& pair : hd1_timbre_decoding::combi_program_references(record))
                references.emplace_back(pair.first, pair.second);
        }
        std::vector<std::string_view> classes;
        classes.reserve(references.size());
        for (const auto& [program_bank, program_slot] : references) classes.push_back(prog_class(program_bank, program_slot));
        return rollup_combi_transfer_class(classes);
    } catch (const FileError&) {
        return cannot_tell;
    } catch (const FileRefusal&) {
        return cannot_tell;
    }
}

}  // namespace quorvex
