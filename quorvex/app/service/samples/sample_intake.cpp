#include "service/samples/sample_intake.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <utility>

#include "core/export/write_places.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/set_file_looks.hpp"
#include "core/sets/imported_set_folders.hpp"
#include "core/sets/scanner.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "security/operations.hpp"
#include "service/donors/donor_import.hpp"
#include "service/context/host_context.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "files/sweep/dir_sweep.hpp"
#include "files/named/named_places.hpp"
#include "files/own/own_folders.hpp"
#include "utils/faults.hpp"
#include "files/drive/drive_facts.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

std::string title_case(std::string_view platform) {
    std::string out = ascii_lower(platform);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

// The text a parameter value stands for: "" for absent, null and other false values.
std::string intake_text(const Json& params, std::string_view key) {
    if (!params.is_object()) return {};
    auto it = params.find(std::string(key));
    if (it == params.end() || !json_truthy(*it)) return {};
    return json_str(*it);
}

std::optional<std::int64_t> read_whole(std::string_view text) {
    const std::string t = strip_unicode(text);
    if (t.empty()) return std::nullopt;
    std::size_t at = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        at = 1;
    }
    if (at == t.size() || t.size() - at > 18) return std::nullopt;
    std::int64_t value = 0;
    for (; at < t.size(); ++at) {
        if (!is_ascii_digit(t[at])) return std::nullopt;
        value = value * 10 + (t[at] - '0');
    }
    return negative ? -value : value;
}

// The value as the refusals show it: a text in single quotes, a number as written.
std::string quoted_value(const Json& value) {
    if (value.is_string()) return quoted_clipped(value.get_ref<const std::string&>());
    if (value.is_number_float()) return shortest_float_text(value.get<double>());
    return clip_text(dump_json(value));
}

// The path as far as it leads with the user's links resolved: a key that tells two spellings of
// one folder apart from two folders, never where a file is opened.
std::string resolved_text(const fs::path& path) {
    const NamedSight resolved = look_at_named(path, {.look = false, .place = true, .as_far = true});
    if (resolved.place_error) throw_os_error(resolved.place_error, path.string());
    return resolved.place.string();
}

// A zone's or a Program reference's whole number: integers kept, fractions cut toward zero,
// whole-number text read; anything else refused naming the key.
std::int64_t zone_number(const Json& zone, std::string_view key) {
    auto it = zone.find(std::string(key));
    if (it == zone.end() || it->is_null())
        throw ValueError(std::string(key) + " is missing: every sample needs its root key and its top key.");
    const Json& value = *it;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float() && std::isfinite(value.get<double>()) && std::fabs(value.get<double>()) < 9e15)
        return static_cast<std::int64_t>(std::trunc(value.get<double>()));
    if (value.is_string())
        if (auto read = read_whole(value.get_ref<const std::string&>())) return *read;
    if (value.is_boolean() || value.is_null()) throw ValueError(std::string(key) + " must be a whole number.");
    throw ValueError(std::string(key) + " must be a whole number, not " + quoted_value(value) + ".");
}

std::int64_t zone_number_or(const Json& zone, std::string_view key, std::int64_t fallback) {
    auto it = zone.find(std::string(key));
    if (it == zone.end() || it->is_null()) return fallback;
    return zone_number(zone, key);
}

}  // namespace

// ---- Number readers and path tests

std::optional<std::int64_t> as_int(const Json& value) {
    if (value.is_null() || value.is_boolean()) return std::nullopt;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_string()) return read_whole(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::int64_t int_param(const Json& params, std::string_view key, std::int64_t current) {
    auto it = params.find(std::string(key));
    if (it == params.end() || it->is_null()) return current;
    if (it->is_boolean()) throw ValueError(std::string(key) + " must be a whole number.");
    if (auto read = as_int(*it)) return *read;
    throw ValueError(std::string(key) + " must be a whole number, not " + quoted_value(*it) + ".");
}

namespace {

// A place named for same_place, held once: the folder itself, or the folder a file stands in with
// the file looked at in it; what stands there and the way to it are told from that folder alone.
struct HeldPlace {
    Dir folder;
    struct stat info {};
    std::string way;  // its real place, for a drive that numbers each spelling afresh
};

std::optional<HeldPlace> hold_place(const fs::path& path) {
    HeldPlace held;
    try {
        held.folder = open_named_folder(path);
        const std::optional<struct stat> info = held.folder.entry(".");
        if (!info) return std::nullopt;
        held.info = *info;
        held.way = held.folder.real_place();
        return held;
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault) || named_fault_number(fault) != ENOTDIR) throw;
    }
    // A file: the folder it stands in, the name looked at there (the user's link at it followed).
    held.folder = open_named_folder(path.parent_path());
    const std::string name = path.filename().string();
    const std::optional<struct stat> info = held.folder.status(name, true);
    if (!info) return std::nullopt;
    held.info = *info;
    const std::string above = held.folder.real_place();
    if (!above.empty()) held.way = (fs::path(above) / name).string();
    return held;
}

}  // namespace

// Whether `a` and `b` (a folder or a file each, the user's links followed) are one: what stands at
// each told by its device and inode, never by the paths' spelling (on this computer's disk "Lib"
// and "lib" are two folders). On a drive that numbers each spelling of a name afresh (FUSE's exFAT
// and FAT), the ways there compared without case, as the drive compares them. Each place is held
// once and every answer about it read through what was held: a link swapped meanwhile changes none.
bool same_place(const fs::path& a, const fs::path& b) {
    try {
        const std::optional<HeldPlace> first = hold_place(a);
        const std::optional<HeldPlace> second = hold_place(b);
        if (!first || !second || first->info.st_dev != second->info.st_dev) return false;
        if (first->info.st_ino == second->info.st_ino) return true;
        if (first->way.empty() || names_below_caseless(first->way, second->way) != std::size_t{0}) return false;
        return numbers_each_spelling(first->folder);
    } catch (const std::exception& fault) {
        // The computer's lack is no answer: a place it could not look at may be the very one.
        if (is_out_of_open_files(fault)) throw;
        return false;
    }
}

bool inside(const fs::path& path, const fs::path& folder) {
    try {
        return library_inside_folder(path, folder);
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Location and set-up

std::string SampleIntake::library_platform(const Json& params) {
    std::string given = ascii_lower(strip_unicode(intake_text(params, "platform")));
    if (given.empty()) return target_platform(state_.project().output.target_device);
    if (given != "nautilus" && given != "duderu") throw ValueError("platform must be 'nautilus' or 'duderu'.");
    return given;
}

fs::path SampleIntake::library_root(std::string_view platform) const {
    return host_.data_dir() / std::string(LIBRARY_DIR) / ("My Samples - " + title_case(platform));
}

Dir SampleIntake::library_area() const {
    // In the data folder held since the start (or where the user's link there leads), opened once
    // per request: every file of a library is reached from it.
    const std::string name(LIBRARY_DIR);
    return folder_or_user_link(host_.data_folder(), name, host_.kept_folder(name));
}

void SampleIntake::refuse_library_place(const Dir& area) const {
    // The library lives in the data folder, or where the user's link there leads: never in a set
    // of the user's or a package, whose folders the keyboard and the user read as theirs, nor in a
    // folder the engine empties.
    const PlaceInside inside = place_inside(state_.project(), host_.data_folder(), area);
    if (!inside || inside.kind == PlaceInside::Kind::DataFolder) return;
    constexpr std::string_view then = "Move the My Samples library out of it, then try again.";
    if (inside.own_folder()) throw ValueError("My Samples cannot be kept in " + inside.words() + ". " + std::string(then));
    throw ValueError(place_refusal(inside, "My Samples cannot be kept", then));
}

std::optional<Dir> SampleIntake::standing_library_area() const {
    if (!host_.data_folder().entry(std::string(LIBRARY_DIR))) return std::nullopt;
    return library_area();
}

std::vector<std::string> SampleIntake::imported_set_pcgs() {
    const fs::path area = resolved_text(host_.data_dir() / std::string(LIBRARY_DIR));
    Statement query(host_.db().conn(),
                    "SELECT p.root_path, f.full_path, p.id FROM source_package p JOIN source_file f ON f.package_id = p.id");
    std::map<std::string, bool> usable;
    std::set<std::string> found;
    while (query.step()) {
        const fs::path file(query.is_null(1) ? std::string() : query.column_text(1));
        if (ascii_lower(file.extension().string()) != ".pcg" || file.filename().string().starts_with("._")) continue;
        const std::string folder = query.is_null(0) ? std::string() : query.column_text(0);
        auto verdict = usable.find(folder);
        if (verdict == usable.end()) {
            bool ok = false;
            try {
                if (!folder.empty()) {
                    const fs::path resolved = resolved_text(folder);
                    ok = look_at_named(resolved).folder() && !library_inside_folder(resolved, area);
                }
            } catch (const std::exception&) {
                ok = false;
            }
            verdict = usable.emplace(folder, ok).first;
        }
        // Looked at beneath the folder held for the set by its id, never by how the path is spelt.
        const SetRef set = set_ref_for(SetRef{query.is_null(2) ? std::string() : query.column_text(2), folder}, file);
        if (verdict->second && set_file_stands(set, file)) found.insert(resolved_text(file));
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> SampleIntake::package_ids(const fs::path& root) {
    Statement query(host_.db().conn(), "SELECT id, root_path FROM source_package ORDER BY imported_at DESC");
    std::vector<std::string> ids;
    while (query.step())
        if (!query.is_null(1) && same_place(query.column_text(1), root)) ids.push_back(query.column_text(0));
    return ids;
}

std::pair<SampleCatalog, std::string> SampleIntake::ensure_library(const std::string& platform) {
    const fs::path root = library_root(platform);
    std::optional<Dir> area = standing_library_area();
    std::optional<LibraryBase> base;
    if (!area || !library_record_stands(*area, root.filename().string())) {
        std::optional<std::string> found = emptied_customer_base(state_.project(), platform);
        if (!found) found = emptied_customer_base(state_.project(), platform, imported_set_pcgs());
        if (!found) throw MarkedRefusal(NEEDS_A_SET_REASON, std::string(library_base_needed(platform)));
        // The emptied copy is read beneath the cache folder the engine holds it in.
        base.emplace(std::make_shared<const Dir>(own_folder(OwnFolder::Cache, {.below = EMPTIED_BASES_FOLDER}).folder()),
                     fs::path(*found));
        // Made only for a library that can be made.
        if (!area) area = library_area();
    }
    refuse_library_place(*area);
    SampleCatalog library = SampleCatalog::open_or_create(*area, root.filename().string(), platform, base);
    const bool recovered = library.finish_unfinished_change();
    std::vector<std::string> ids = package_ids(root);
    if (!ids.empty()) {
        if (recovered || drifted(library)) refresh(library);
        return {std::move(library), ids.front()};
    }
    Json params = Json::object();
    params["path"] = root.string();
    Json reply = import_.on_donor_import(params);
    return {std::move(library), json_str(reply.at("packageId"))};
}

bool SampleIntake::is_library_package(const std::string& package_id) {
    if (package_id.empty()) return false;
    const std::optional<Dir> area = standing_library_area();
    if (!area) return false;
    for (std::string_view platform : LIBRARY_PLATFORMS) {
        const fs::path root = library_root(platform);
        if (!library_folder_stands(*area, root.filename().string())) continue;
        std::vector<std::string> ids = package_ids(root);
        if (std::find(ids.begin(), ids.end(), package_id) != ids.end()) return true;
    }
    return false;
}

SampleCatalog SampleIntake::library_of_package(const std::string& package_id) {
    const std::optional<Dir> area = package_id.empty() ? std::nullopt : standing_library_area();
    for (std::string_view platform : LIBRARY_PLATFORMS) {
        const fs::path root = library_root(platform);
        if (!area || !library_folder_stands(*area, root.filename().string())) continue;
        std::vector<std::string> ids = package_ids(root);
        if (std::find(ids.begin(), ids.end(), package_id) == ids.end()) continue;
        refuse_library_place(*area);
        SampleCatalog library = SampleCatalog::open(*area, root.filename().string());
        if (library.finish_unfinished_change() || drifted(library)) refresh(library);
        return library;
    }
    throw ValueError("Only samples in My Samples can be edited. The sets you imported are never changed.");
}

void SampleIntake::finish_unfinished_changes() {
    // A data folder without a library area holds nothing to finish: none is made for it.
    std::optional<Dir> area;
    try {
        area = standing_library_area();
    } catch (const std::exception& fault) {
        log_event(host_.log(), "library_change_unfinished",
                  Json::object({{"root", (host_.data_dir() / std::string(LIBRARY_DIR)).string()},
                                {"error", std::string(fault.what())}}));
    }
    if (!area) return;
    sweep_unfinished_libraries(*area);
    for (std::string_view platform : LIBRARY_PLATFORMS) {
        const fs::path root = library_root(platform);
        if (!library_record_stands(*area, root.filename().string())) continue;
        try {
            SampleCatalog library = SampleCatalog::open(*area, root.filename().string());
            if (library.finish_unfinished_change()) {
                log_event(host_.log(), "library_change_finished", Json::object({{"root", root.string()}}));
                if (!package_ids(root).empty()) refresh(library);
            } else {
                library.sweep_temporaries();
                // A change whose files were all written but whose set was not described again
                // (the engine stopped in between) is described from disk now.
                if (!package_ids(root).empty() && drifted(library)) {
                    log_event(host_.log(), "library_described_again", Json::object({{"root", root.string()}}));
                    refresh(library);
                }
            }
        } catch (const std::exception& fault) {
            // The engine starts all the same; the next library request meets the fault itself.
            log_event(host_.log(), "library_change_unfinished",
                      Json::object({{"root", root.string()}, {"error", std::string(fault.what())}}));
        }
    }
}

// ---- Catalogue

Json SampleIntake::program_location(const std::string& package_id, const Json& entry, const std::string& platform) {
    DonorRecord& donor = state_.sets().get_donor(package_id);
    const std::string pcg = LoadedSets::primary_pcg(donor);
    std::shared_ptr<const PcgInventory> inventory = state_.sets().inventory(pcg, set_file_of(donor, pcg).set);
    const Json& program = entry.at("program");
    const std::int64_t bank = program.at("bank").get<std::int64_t>();
    for (const PcgBankMap& map : inventory->bank_maps) {
        if (map.object_type != "Program" || map.bank_index != bank) continue;
        Json out = Json::object();
        out["deviceBankId"] = map.device_bank_id;
        out["slot"] = program.at("slot");
        out["bankLabel"] = map.label;
        out["bankName"] = korg_bank_name("Program", map.device_bank_id, platform);
        out["name"] = program.at("name");
        return out;
    }
    throw ValueError("the library's Program bank " + std::to_string(bank) + " is missing");
}

namespace {

// The size and the digest of the file `record` of the set `donor`, both from the one descriptor it
// is opened by (beneath the folder held for the set's id): a file put at the name meanwhile is
// never measured by one and digested by the other.
std::pair<std::int64_t, std::string> measured_set_file(const DonorRecord& donor, const FileRecord& record) {
    const std::string& path = record.path;
    UniqueFd file = open_set_file(set_ref_of(donor), name_in_set(donor, record), std::numeric_limits<std::uint64_t>::max());
    const std::int64_t size = static_cast<std::int64_t>(held_status(file, path).st_size);
    return {size, sha256_of_open_file(path, std::move(file))};
}

}  // namespace

void SampleIntake::sync_catalogue(const std::string& package_id, const DonorRecord& donor,
                                  const std::vector<fs::path>& written) {
    Connection& conn = host_.db().conn();
    struct Row {
        std::string id;
        std::int64_t size;
        std::string sha;
    };
    std::vector<std::string> known_order;
    std::map<std::string, Row> known;
    {
        Statement query(conn, "SELECT id, full_path, size_bytes, sha256 FROM source_file WHERE package_id=?");
        query.bind(1, package_id);
        while (query.step()) {
            std::string key = ascii_lower(query.is_null(1) ? std::string() : query.column_text(1));
            std::int64_t size = query.is_null(2) ? -1 : query.column_int(2);
            if (size == 0) size = -1;
            if (!known.count(key)) known_order.push_back(key);
            known[key] = Row{query.column_text(0), size, query.is_null(3) ? std::string() : query.column_text(3)};
        }
    }
    std::set<std::string> rewritten;
    for (const fs::path& path : written) rewritten.insert(ascii_lower(path.string()));
    std::vector<std::string> present_order;
    std::map<std::string, const FileRecord*> present;
    for (const FileRecord* record : donor.all_records()) {
        std::string key = ascii_lower(record->path);
        if (!present.count(key)) present_order.push_back(key);
        present[key] = record;
    }
    std::vector<std::string> gone;
    for (const std::string& key : known_order)
        if (!present.count(key)) gone.push_back(known.at(key).id);
    {
        Savepoint scope(conn);
        if (!gone.empty()) {
            std::string marks;
            for (std::size_t i = 0; i < gone.size(); ++i) marks += i ? ",?" : "?";
            Statement unlink(conn, "UPDATE object SET source_file_id=NULL WHERE source_file_id IN (" + marks + ")");
            Statement drop(conn, "DELETE FROM source_file WHERE id IN (" + marks + ")");
            for (std::size_t i = 0; i < gone.size(); ++i) {
                unlink.bind(static_cast<int>(i + 1), gone[i]);
                drop.bind(static_cast<int>(i + 1), gone[i]);
            }
            unlink.run();
            drop.run();
        }
        Statement update(conn, "UPDATE source_file SET size_bytes=?, sha256=? WHERE id=?");
        for (const std::string& key : present_order) {
            auto row = known.find(key);
            if (row == known.end()) continue;
            const FileRecord& record = *present.at(key);
            const std::string scanned = record.sha256.value_or("");
            // A same-size rewrite by this change still needs its digest taken again.
            const bool ours = rewritten.count(key) > 0;
            if (!ours && row->second.size == record.size && (scanned.empty() || scanned == row->second.sha)) continue;
            // A digest taken now comes with the size of the file it was taken of.
            auto [size, digest] = !scanned.empty() && !ours ? std::pair(record.size, scanned) : measured_set_file(donor, record);
            if (ours && row->second.size == size && digest == row->second.sha) continue;
            update.bind_all(size, digest, row->second.id);
            update.run();
        }
        scope.release();
    }
    for (const std::string& key : present_order) {
        if (known.count(key)) continue;
        const FileRecord& record = *present.at(key);
        std::string type = record.extension;
        while (!type.empty() && type.front() == '.') type.erase(0, 1);
        type = ascii_lower(type);
        if (type.empty()) type = "other";
        NewSourceFile file;
        file.package_id = package_id;
        file.filename = record.name;
        file.full_path = record.path;
        file.file_type = type;
        std::tie(file.size_bytes, file.sha256) = record.sha256 && !record.sha256->empty()
                                                     ? std::pair(record.size, *record.sha256)
                                                     : measured_set_file(donor, record);
        file.parser_version = std::string(PARSER_VERSION);
        host_.db().add_source_file(file);
    }
}

bool SampleIntake::drifted(const SampleCatalog& library) {
    // The .PCG keeps its size when a Program goes into a free slot, so digests decide; a file
    // whose status is what it was when last found equal is not read again.
    Connection& conn = host_.db().conn();
    bool differs = false;
    for (const std::string& package_id : package_ids(library.root)) {
        Statement query(conn, "SELECT full_path, size_bytes, sha256 FROM source_file WHERE package_id=? AND "
                              "file_type IN ('pcg', 'ksc')");
        query.bind(1, package_id);
        const DonorRecord* donor = state_.sets().loaded_donor(package_id);
        const SetRef set = donor ? set_ref_of(*donor) : SetRef{};
        while (query.step() && !differs) {
            if (query.is_null(0)) continue;
            const std::string path = query.column_text(0);
            std::optional<UniqueFd> file = regular_or_none([&] { return open_set_file(set_ref_for(set, path), path, ANY_SIZE); });
            const std::optional<struct stat> info = file ? held_status(*file) : std::nullopt;
            if (!info) {
                differs = true;
                break;
            }
            const std::string sha = query.is_null(2) ? std::string() : query.column_text(2);
            const std::string seen = identity_text(identity_of(*info)) + ":" + sha;
            if (auto found = checked_files_.find(path); found != checked_files_.end() && found->second == seen) continue;
            if (query.is_null(1) || query.column_int(1) != static_cast<std::int64_t>(info->st_size)) {
                differs = true;
                break;
            }
            std::string digest;
            try {
                digest = sha256_of_open_file(path, std::move(*file));
            } catch (const std::exception& fault) {
                if (is_computer_fault(os_error_number(fault))) throw;  // never a file that drifted
                differs = true;
                break;
            }
            if (digest != sha) {
                differs = true;
                break;
            }
            checked_files_[path] = seen;
        }
        if (differs) break;
    }
    return differs;
}

void SampleIntake::refingerprint(const std::string& package_id) {
    Connection& conn = host_.db().conn();
    std::vector<std::pair<std::string, std::string>> rows;
    {
        Statement query(conn,
                        "SELECT id, full_path FROM source_file WHERE package_id=? AND file_type IN ('pcg', 'ksc')");
        query.bind(1, package_id);
        while (query.step()) rows.emplace_back(query.column_text(0), query.is_null(1) ? std::string() : query.column_text(1));
    }
    Savepoint scope(conn);
    Statement update(conn, "UPDATE source_file SET size_bytes=?, sha256=? WHERE id=?");
    const DonorRecord* donor = state_.sets().loaded_donor(package_id);
    const SetRef set = donor ? set_ref_of(*donor) : SetRef{};
    for (const auto& [id, path] : rows) {
        const fs::path file_path(path);
        std::optional<UniqueFd> file =
            path.empty() ? std::nullopt : regular_or_none([&] { return open_set_file(set_ref_for(set, file_path), file_path, ANY_SIZE); });
        const std::optional<struct stat> info = file ? held_status(*file) : std::nullopt;
        if (!info) continue;
        update.bind_all(static_cast<std::int64_t>(info->st_size), sha256_of_open_file(path, std::move(*file)), id);
        update.run();
    }
    scope.release();
}

namespace {

// A rewritten file's record afresh, its status from the file itself opened beneath the set's folder
// the request holds: a link that leads out of the folder is refused, never looked through.
FileRecord described_afresh(const fs::path& path, const DonorRecord& donor) {
    const UniqueFd fd = open_set_file(set_ref_of(donor), path, std::numeric_limits<std::uint64_t>::max());
    return FileRecord::from_open_file(path.string(), donor.root_path, donor.id, fd);
}

// The set's records of the rewritten files described afresh; false when one of them is not among
// the records (the folder's file list changed, so only a rescan will do).
bool redescribe_written(DonorRecord& donor, const std::vector<fs::path>& written) {
    // Looked up read-only first: a miss rescans, and the lists stay shared with the other copies.
    const std::vector<const FileRecord*> records = std::as_const(donor).all_records();
    std::vector<std::pair<std::size_t, fs::path>> found;
    for (const fs::path& path : written) {
        std::optional<std::size_t> match;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i]->path == path.string()) match = i;
        if (!match) return false;
        found.emplace_back(*match, path);
    }
    const std::vector<FileRecord*> own = donor.all_records();
    for (auto& [index, path] : found) {
        FileRecord fresh = described_afresh(path, donor);
        fresh.id = own[index]->id;
        *own[index] = std::move(fresh);
    }
    return true;
}

}  // namespace

void SampleIntake::refresh(const SampleCatalog& library, const std::vector<fs::path>& written, bool same_files) {
    const fs::path pcg = library.pcg_path();
    state_.sets().forget_inventories([&](const std::string& path) { return path == pcg.string() || same_place(path, pcg); });
    std::vector<std::pair<std::string, DonorRecord*>> described;
    for (const std::string& package_id : package_ids(library.root)) {
        views_.forget(package_id);
        DonorRecord* donor = state_.sets().loaded_donor(package_id);
        if (!donor) continue;
        // An edit in place keeps every file's name: its records are described again without
        // walking the whole folder. Any other change rescans.
        if (!same_files || written.empty() || !redescribe_written(*donor, written))
            scan_donor_record(*donor, ScanOptions{.parse_files = false});
        donor->set_layout["provenance_package_id"] = package_id;
        described.emplace_back(package_id, donor);
    }
    // The project first, then the catalogue in one transaction: a crash in between leaves the
    // catalogue's digests behind the files, so the next start describes the set again (drifted).
    // The other way round a start would find the catalogue current beside a project that still
    // lists the set's files as they were.
    state_.save();
    stop_at_injected_point("described");
    Savepoint scope(host_.db().conn());
    for (const auto& [package_id, donor] : described) {
        sync_catalogue(package_id, *donor, written);
        refingerprint(package_id);
    }
    scope.release();
}

// ---- Listing and creating

Json SampleIntake::on_samples_library(const Json& params) {
    host_.sessions().require_session();
    const std::string platform = library_platform(params);
    auto [library, package_id] = ensure_library(platform);
    Json multisamples = Json::array();
    for (const Json& entry : library.record.at("multisamples")) {
        Json row = entry;
        row["program"] = program_location(package_id, entry, platform);
        multisamples.push_back(std::move(row));
    }
    Json out = Json::object();
    out["packageId"] = package_id;
    out["platform"] = platform;
    out["root"] = library.root.string();
    out["bankUuid"] = library.bank_uuid();
    out["multisamples"] = std::move(multisamples);
    return out;
}

std::optional<MonoWav> PickedWavs::read(const std::string& wav) {
    if (wav.empty()) return std::nullopt;
    ChosenFiles::File file;
    try {
        file = files_.read(wav, LIBRARY_WAV_MAX_BYTES);
    } catch (const FileRefusal& refusal) {
        // Only a regular file is read: a folder, a pipe or a device is said as what it is.
        if (refusal.reason() != FileRefusal::Reason::Outside) throw;
        return std::nullopt;
    } catch (const FileError& fault) {
        // Nothing there, or only a link, is "missing"; a file that stands but cannot be read (a
        // disk's fault, the computer out of open files or memory) is said as what it is.
        const int number = fault.error_number();
        if (number == ENOENT || number == ENOTDIR || number == ELOOP || number == EXDEV) return std::nullopt;
        throw;
    }
    return parse_mono16_wav(ByteView(file.bytes), file.place);
}

SampleSpec SampleIntake::zone_spec(std::size_t number, const Json& zone, PickedWavs& wavs) {
    if (!zone.is_object()) throw ValueError("Sample " + std::to_string(number) + ": its audio file is missing.");
    std::optional<MonoWav> read;
    try {
        read = wavs.read(intake_text(zone, "wav"));
    } catch (const FileRefusal& refusal) {
        if (refusal.reason() == FileRefusal::Reason::TooLarge) throw;
        throw ValueError("Sample " + std::to_string(number) + ": " + refusal.what() + " Pick its WAV file.");
    }
    if (!read) throw ValueError("Sample " + std::to_string(number) + ": its audio file is missing.");
    MonoWav audio = std::move(*read);
    SampleSpec spec;
    spec.samples = std::move(audio.samples);
    spec.rate = audio.rate;
    try {
        spec.root = zone_number(zone, "root");
        spec.top = zone_number(zone, "top");
    } catch (const ValueError& fault) {
        throw ValueError("Sample " + std::to_string(number) + ": " + fault.what());
    }
    spec.name = intake_text(zone, "name");
    auto start = zone.find("loopStart");
    auto end = zone.find("loopEnd");
    if (start != zone.end() && !start->is_null() && end != zone.end() && !end->is_null())
        spec.loop = std::make_pair(zone_number(zone, "loopStart"), zone_number(zone, "loopEnd"));
    spec.tune = zone_number_or(zone, "tune", 0);
    spec.level = zone_number_or(zone, "level", 0);
    return spec;
}

Bytes SampleIntake::like_program(const Json& like) {
    DonorRecord& donor = state_.sets().get_donor(intake_text(like, "packageId"));
    const std::string pcg = LoadedSets::primary_pcg(donor);
    std::shared_ptr<const PcgInventory> inventory = state_.sets().inventory(pcg, set_file_of(donor, pcg).set);
    const std::int64_t bank = zone_number(like, "deviceBankId");
    const std::int64_t slot = zone_number(like, "slot");
    for (const PcgBankMap& map : inventory->bank_maps) {
        if (map.object_type != "Program" || map.device_bank_id != bank) continue;
        if (slot < 0 || static_cast<std::size_t>(slot) >= map.slots.size()) break;
        const PcgObjectSlot& record = map.slots[static_cast<std::size_t>(slot)];
        return read_set_file_range(set_ref_of(donor), pcg, SetFileKind::Pcg, static_cast<std::uint64_t>(record.offset),
                                   static_cast<std::size_t>(record.size));
    }
    throw ValueError("The Program to copy was not found.");
}

Json SampleIntake::on_samples_create(const Json& params) {
    host_.sessions().require_session();
    const std::string platform = library_platform(params);
    const Json& zones = optional_param(params, "zones");
    if (!zones.is_array() || zones.empty()) throw ValueError("Add at least one sample.");
    if (zones.size() > LIBRARY_MAX_ZONES)
        throw ValueError("A multisample holds at most " + std::to_string(LIBRARY_MAX_ZONES) + " samples.");
    std::vector<SampleSpec> specs;
    PickedWavs wavs;
    for (std::size_t i = 0; i < zones.size(); ++i) specs.push_back(zone_spec(i + 1, zones[i], wavs));
    std::optional<Bytes> like;
    const Json& given_like = optional_param(params, "like");
    if (given_like.is_object() && !given_like.empty()) like = like_program(given_like);
    auto [library, package_id] = ensure_library(platform);
    const std::string name = intake_text(params, "name");
    std::optional<std::string> program_name;
    if (std::string text = intake_text(params, "programName"); !text.empty()) program_name = text;
    Json entry = library.add_multisample(name, specs, program_name, like);
    refresh(library);
    Json out = Json::object();
    out["packageId"] = package_id;
    out["multisample"] = entry;
    out["program"] = program_location(package_id, entry, platform);
    return out;
}

}  // namespace quorvex
