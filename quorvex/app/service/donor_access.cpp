// donor_access: how engine services reach imported sets (EngineHost members).
//
// The loaded-set cache maps a package id to the project's own donor record (by its id, so the
// cache and the project never hold two diverging copies); a set not loaded yet is found in the
// provenance database, scanned from its recorded folder and entered into the project. .PCG
// inventories are kept per path text and read again only when the file's size or modification
// time changed; the read itself goes through the process-wide inventory cache, so one file is
// never parsed twice while it is unchanged.
#include <sys/stat.h>

#include "core/hd1_ms_decoding.hpp"
#include "core/merge_planning.hpp"
#include "core/scanner.hpp"
#include "parsers/ksf_header_input.hpp"
#include "persistence/origin_store.hpp"
#include "service/engine_host.hpp"
#include "utils/faults.hpp"

namespace quorvex {

namespace {

std::optional<InventoryStamp> stamp_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return InventoryStamp{static_cast<std::int64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? std::string(separator) : std::string()) + texts[i];
    return out;
}

}  // namespace

DonorRecord* EngineHost::_loaded_donor(std::string_view package_id) {
    auto found = _donors.find(std::string(package_id));
    if (found == _donors.end()) return nullptr;
    return project.get_donor_record(found->second);
}

void EngineHost::_rebuild_loaded_sets() {
    _donors.clear();
    for (const DonorRecord& donor : project.donor_records) {
        std::string package_id = provenance_package_id(donor);
        if (!package_id.empty()) _donors.insert_or_assign(package_id, donor.id);
    }
}

std::shared_ptr<const PcgInventory> EngineHost::_inventory(const std::string& pcg_path) {
    std::optional<InventoryStamp> stamp = stamp_of(pcg_path);
    auto cached = _inventories.find(pcg_path);
    auto stamped = _inventory_stamps.find(pcg_path);
    std::optional<InventoryStamp> recorded = stamped == _inventory_stamps.end() ? std::nullopt : stamped->second;
    if (cached == _inventories.end() || recorded != stamp) {
        _inventories[pcg_path] = _cached_pcg_inventory(pcg_path);
        _inventory_stamps[pcg_path] = stamp;
    }
    return _inventories[pcg_path];
}

DonorRecord& EngineHost::_get_donor(const std::string& package_id) {
    if (DonorRecord* loaded = _loaded_donor(package_id)) return *loaded;
    std::string name;
    std::string folder;
    {
        Statement query(db_->conn(), "SELECT name, root_path FROM source_package WHERE id=?");
        query.bind(1, package_id);
        if (!query.step()) throw ValueError("Unknown set.");
        name = query.column_text(0);
        folder = plain_path_text(query.column_text(1));
    }
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw ValueError("The set's folder is missing on disk: " + folder + ". Import the set again.");

    DonorRecord record;
    record.id = new_uuid();
    // A set of the same folder is replaced; its id carries over so chosen sounds keep their source.
    for (const DonorRecord& donor : project.donor_records) {
        if (donor.root_path != folder) continue;
        record.id = donor.id;
        break;
    }
    record.name = name;
    record.root_path = folder;
    scan_donor_record(record, ScanOptions{.parse_files = false});
    if (!record.errors.empty()) throw ValueError(joined(record.errors, "; "));
    record.set_layout["provenance_package_id"] = package_id;

    std::erase_if(project.donor_records, [&](const DonorRecord& donor) { return donor.root_path == record.root_path; });
    project.donor_records.push_back(std::move(record));
    DonorRecord& entered = project.donor_records.back();
    _donors.insert_or_assign(package_id, entered.id);
    _save_project();
    return entered;
}

std::string EngineHost::_primary_pcg(const DonorRecord& donor) {
    std::string path = primary_pcg_path(donor);
    if (path.empty()) throw ValueError("The set '" + donor.name + "' has no .PCG file.");
    return path;
}

std::string EngineHost::_setlist_pcg(const DonorRecord& donor) {
    std::string companion = set_list_companion(donor);
    return companion.empty() ? _primary_pcg(donor) : companion;
}

std::optional<std::string> EngineHost::_userbank_uuid(const DonorRecord& donor) {
    std::vector<fs::path> paths;
    for (const FileRecord& file : donor.ksc_files) paths.emplace_back(file.path);
    return hd1_ms_decoding::own_bank_uuid(paths);
}

}  // namespace quorvex
