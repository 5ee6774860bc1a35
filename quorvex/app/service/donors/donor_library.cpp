#include "service/donors/donor_library.hpp"

#include <sys/stat.h>

#include <cmath>
#include <optional>
#include <set>

#include "core/sets/full_save.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/scanner.hpp"
#include "core/sets/set_shown_names.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/context/host_context.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/project/target_keyboard.hpp"
#include "service/context/params.hpp"
#include "files/named/named_places.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "files/names/display_sizes.hpp"
#include "files/sets/nested_set_folders.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr const char* LISTING_QUERY =
    "SELECT p.id, p.name, p.root_path, p.imported_at,\n"
    "       COUNT(f.id) AS files,\n"
    "       SUM(f.size_bytes) AS bytes,\n"
    "       SUM(CASE WHEN LOWER(f.file_type) IN ('.kmp', '.ksf', 'kmp', 'ksf')\n"
    "                THEN f.size_bytes ELSE 0 END) AS sample_bytes\n"
    "FROM source_package p LEFT JOIN source_file f ON f.package_id = p.id\n"
    "GROUP BY p.id ORDER BY p.imported_at DESC";

constexpr const char* LARGEST_PCG_QUERY =
    "SELECT full_path FROM source_file\n"
    "WHERE package_id = ? AND LOWER(file_type) IN ('.pcg', 'pcg')\n"
    "ORDER BY size_bytes DESC LIMIT 1";

constexpr const char* FILES_QUERY =
    "SELECT filename, file_type, size_bytes, sha256, full_path\n"
    "FROM source_file WHERE package_id=? ORDER BY file_type, filename\n"
    "LIMIT ?";

// Whether the set's folder stands: the folder the request holds for it (none when another folder
// or a link stands at its name since the import), else as the user's way there leads.
bool is_folder(const SetRef& set) {
    try {
        const std::optional<struct stat> folder = look_at_set_file(set, set.root, true);
        return folder && S_ISDIR(folder->st_mode);
    } catch (const std::exception& fault) {
        if (!is_file_or_value_fault(fault)) throw;
        return false;
    }
}

// Rounded to one decimal place, ties to even.
double round_one_decimal(double value) { return std::nearbyint(value * 10.0) / 10.0; }


}  // namespace

std::string folder_key(const SetRef& set) { return lower_unicode(set_place_key(set)); }

Json DonorLibrary::on_donor_list(const Json&) {
    host_.sessions().require_session();
    LoadedSets& sets = state_.sets();
    std::vector<Json> rows;
    {
        Statement query(host_.db().conn(), LISTING_QUERY);
        rows = query.all_rows();
    }
    std::set<std::string> seen;
    Json packages = Json::array();
    std::vector<SetToName> naming;
    for (Json& row : rows) {
        const std::string id = json_str(row["id"]);
        const std::string folder = row["root_path"].is_null() ? std::string() : json_str(row["root_path"]);
        // A set the project holds is looked at beneath the folder the request holds for its record;
        // any other where the user named it.
        const DonorRecord* loaded = sets.loaded_donor(id);
        const SetRef set = loaded && loaded->root_path == folder ? set_ref_of(*loaded) : SetRef{id, folder};
        if (!seen.insert(folder_key(set)).second) continue;

        Json record = std::move(row);
        if (record["sample_bytes"].is_null()) record["sample_bytes"] = 0;
        record["loaded"] = sets.is_loaded(id);
        const std::int64_t sample_bytes = record["sample_bytes"].is_number() ? to_whole_number(record["sample_bytes"]) : 0;
        record["sampleBytes"] = sample_bytes;
        record["sampleSize"] = display_size(static_cast<double>(sample_bytes));
        const std::string platform = donor_platform(id);
        record["platform"] = platform;
        const std::int64_t limit = target_device_limit_bytes(platform == "duderu" ? "duderu3" : "nautilus");
        record["platformLimitBytes"] = limit;
        double percent = 0.0;
        if (limit != 0)
            percent = round_one_decimal(std::min(static_cast<double>(sample_bytes) / static_cast<double>(limit) * 100.0, 100.0));
        record["samplePercent"] = percent;
        record["severalSets"] = several_sets(set, loaded ? imported_folder_of(loaded->set_layout) : std::nullopt);
        record["incompleteNote"] = incomplete_note(id, folder);
        record["folderMissing"] = folder.empty() || !is_folder(set);
        record["copiedFrom"] = copied_from(folder);
        SetToName named = loaded ? set_to_name(*loaded) : SetToName{};
        named.id = id;
        named.name = json_str(record["name"]);
        named.folder = folder;
        naming.push_back(std::move(named));
        packages.push_back(std::move(record));
    }
    // Two saves of one set are named apart, as every word of the engine names them.
    const std::map<std::string, std::string> shown = shown_set_names(naming);
    for (Json& record : packages) record["name"] = shown.at(json_str(record["id"]));
    Json reply = Json::object();
    reply["packages"] = std::move(packages);
    reply["device"] = device_payload(state_.project());
    return reply;
}

Json DonorLibrary::on_donor_files(const Json& params) {
    host_.sessions().require_session();
    const std::string& package_id = required_text(params, "packageId");
    const std::int64_t limit = whole_number_param(params, "limit", 500);
    Statement query(host_.db().conn(), FILES_QUERY);
    query.bind(1, package_id);
    query.bind(2, limit);
    Json files = Json::array();
    for (Json& row : query.all_rows()) files.push_back(std::move(row));
    Json reply = Json::object();
    reply["files"] = std::move(files);
    return reply;
}

std::string DonorLibrary::donor_platform(const std::string& package_id) {
    std::string answer = "nautilus";
    try {
        std::string candidate;
        SetRef set;
        fs::path name;  // the candidate as the set's readers take it
        if (const DonorRecord* donor = state_.sets().loaded_donor(package_id)) {
            candidate = primary_pcg_path(*donor);
            const SetFileAt file = set_file_of(*donor, candidate);
            set = file.set;
            name = file.name;
        }
        if (candidate.empty()) {
            Statement query(host_.db().conn(), LARGEST_PCG_QUERY);
            query.bind(1, package_id);
            if (query.step()) candidate = query.column_text(0);
            name = candidate;
        }
        if (!candidate.empty()) {
            // Looked at as the set's file, beneath the folder held for it; not kept when missing:
            // tried again next time.
            const std::optional<struct stat> looked = look_at_regular_set_file_once(set, name);
            if (!looked) return "unknown";
            const FileIdentity identity = identity_of(*looked);
            if (auto cached = platform_cache_.find(package_id); cached != platform_cache_.end() &&
                                                                cached->second.pcg == candidate &&
                                                                cached->second.identity == identity)
                return cached->second.platform;
            answer = detect_model_profile(name, set);
            if (answer != MODEL_DUDERU && answer != MODEL_NAUTILUS) answer = "nautilus";
            if (file_has_settled(identity)) platform_cache_[package_id] = KeptPlatform{candidate, identity, answer};
            return answer;
        }
    } catch (const std::exception&) {
        // a set that cannot be looked at is listed as a NAUTILUS set
    }
    return answer;
}

std::vector<std::string> DonorLibrary::several_sets(const SetRef& set,
                                                   const std::optional<SetFolderScope::Identity>& imported) {
    const std::string& folder = set.root.native();
    std::vector<std::string> names;
    // The set's folder: the one the request holds for it, else opened once where the user names it
    // and judged before anything of it is listed: another folder put there since the import is not
    // the set's, and what was worked out is kept for the very folder it was listed from.
    Dir top;
    try {
        if (folder.empty()) return names;
        top = held_set_folder(set.set_id, set.root);
        if (!top.valid()) return names;
    } catch (const std::exception&) {
        return names;  // a folder that cannot be reached, or is refused, lists no set
    }
    const std::optional<struct stat> info = held_status(top);
    if (!info || !S_ISDIR(info->st_mode)) return names;
    const SetFolderScope::Identity now{static_cast<std::uint64_t>(info->st_dev), static_cast<std::uint64_t>(info->st_ino)};
    if (imported && now != *imported) return names;
    if (!several_sets_cache_) several_sets_cache_.emplace();
    if (auto cached = several_sets_cache_->find(folder); cached != several_sets_cache_->end() && cached->second.first == now)
        return cached->second.second;
    try {
        const std::vector<fs::path> roots = set_roots_below(top, folder);
        const bool is_a_set = std::find(roots.begin(), roots.end(), fs::path(folder)) != roots.end();
        if (!is_a_set) {
            // Which set lies in which, by the folders the walk found, never by how it spelt them.
            std::vector<fs::path> below;
            for (const fs::path& root : roots) below.push_back(root.lexically_relative(fs::path(folder)));
            const std::vector<std::optional<std::size_t>> holders = innermost_holders(top, below);
            std::vector<fs::path> outer;
            for (std::size_t i = 0; i < roots.size(); ++i)
                if (!holders[i]) outer.push_back(roots[i]);
            if (outer.size() >= 2)
                for (const fs::path& root : outer) names.push_back(root.filename().string());
        }
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        names.clear();
    }
    several_sets_cache_->insert_or_assign(folder, std::pair{now, names});
    return names;
}

std::string DonorLibrary::incomplete_note(const std::string& package_id, const std::string& folder) {
    const DonorRecord* record = state_.sets().loaded_donor(package_id);
    if (record == nullptr)
        for (const DonorRecord& donor : state_.project().donor_records)
            if (provenance_package_id(donor) == package_id || donor.root_path == folder) {
                record = &donor;
                break;
            }
    if (record == nullptr) return {};
    if (record->set_layout.is_object() && record->set_layout.contains("incomplete_note")) {
        const Json& note = record->set_layout["incomplete_note"];
        return note.is_null() ? std::string() : json_str(note);
    }
    const bool flagged = std::any_of(record->warnings.begin(), record->warnings.end(),
                                     [](const std::string& w) { return w.starts_with(INCOMPLETE_DONOR_PREFIX); });
    if (!flagged) return {};
    if (!incomplete_note_cache_) incomplete_note_cache_.emplace();
    std::string worked_for = record->root_path + '\n' + record->name;
    for (const std::string& warning : record->warnings)
        if (warning.starts_with(INCOMPLETE_DONOR_PREFIX)) worked_for += '\n' + warning;
    auto cached = incomplete_note_cache_->find(package_id);
    if (cached == incomplete_note_cache_->end() || cached->second.first != worked_for)
        cached = incomplete_note_cache_
                     ->insert_or_assign(package_id, std::pair{worked_for, incomplete_donor_note(record->name,
                                                                                    donor_completeness(*record, true))})
                     .first;
    return cached->second.second;
}

namespace {

// The reference's kind as korg_bank_name takes it, and its bank id; none for a reference that
// names no bank of Programs or Combinations.
std::optional<std::pair<std::string, std::string>> reference_bank(const PatchSelection& placement) {
    const std::string kind = lower_unicode(strip_unicode(placement.source_reference_type));
    std::string bank = strip_unicode(placement.source_reference_bank);
    if (kind != "program" && kind != "combination" && kind != "combi") return std::nullopt;
    if (bank.empty() || !std::all_of(bank.begin(), bank.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::pair<std::string, std::string>(kind == "program" ? "Program" : "Combination", std::move(bank));
}

}  // namespace

std::string placement_bank_name_on(const PatchSelection& placement, std::string_view platform) {
    const auto reference = reference_bank(placement);
    if (!reference) return {};
    return korg_bank_name(reference->first, Json(reference->second), platform);
}

std::string placement_bank_name(const Project& project, const PatchSelection& placement,
                                std::map<std::string, std::string>* platforms) {
    if (!reference_bank(placement)) return {};
    const std::string& pcg = placement.source_pcg_path;
    // The sound's .PCG looked at as its set's file, beneath the folder held for the set.
    const SetFileAt file = placed_set_file(project, placement, pcg);
    auto platform_of = [&] {
        return !pcg.empty() && look_at_regular_set_file_once(file.set, file.name) ? detect_model_profile(file.name, file.set)
                                                                                   : std::string("duderu");
    };
    std::string platform;
    if (platforms) {
        // Kept by the set and the name below its folder: one set's .PCG, however its path is spelt.
        auto [known, fresh] = platforms->try_emplace(file.set.set_id + '\n' + file.name.native());
        if (fresh) known->second = platform_of();
        platform = known->second;
    } else {
        platform = platform_of();
    }
    return placement_bank_name_on(placement, platform);
}

void DonorLibrary::project_replaced(ProjectReplaced why) {
    if (why == ProjectReplaced::New) platform_cache_.clear();
}

void DonorLibrary::bind_handlers(Dispatcher& table) {
    table.bind("donor.files", *this, &DonorLibrary::on_donor_files);
    table.bind("donor.list", *this, &DonorLibrary::on_donor_list);
    table.bind("donor.setlists", *this, &DonorLibrary::on_donor_setlists);
    table.bind("donor.programs", *this, &DonorLibrary::on_donor_programs);
    table.bind("donor.combis", *this, &DonorLibrary::on_donor_combis);
    table.bind("donor.remove", *this, &DonorLibrary::on_donor_remove);
    table.bind("donor.relocate", *this, &DonorLibrary::on_donor_relocate);
    table.bind("donor.cleanup", *this, &DonorLibrary::on_donor_cleanup);
}

}  // namespace quorvex
