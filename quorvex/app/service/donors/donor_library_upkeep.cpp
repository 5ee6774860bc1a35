// Keeping the library in order: taking a set out (donor.remove), re-pointing a set whose folder
// moved (donor.relocate) and the clean-up report of one set (donor.cleanup).
//
// Removal and relocation change the project and the provenance database together. The project is
// changed in memory and written to a temporary file, the database transaction commits, and only
// then is the temporary renamed over the project file: a failing write or commit leaves both as
// they were (the project in memory is put back as well). Only the rename itself can fail after the
// commit; the rows it changed are then written back before the fault goes on.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include "core/doctor/library_sweep.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/samples/ksf_aliases.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "core/samples/sample_transfer.hpp"
#include "core/samples/sample_uses.hpp"
#include "core/samples/sampling_relocation.hpp"
#include "core/sets/own_set.hpp"
#include "core/sets/set_shown_names.hpp"
#include "core/tidy/factory_banks.hpp"
#include "core/tidy/set_tidying.hpp"
#include "models/timbre_repoints.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/set_files.hpp"
#include "persistence/origin_store.hpp"
#include "persistence/sqlite_db.hpp"
#include "service/donors/donor_library.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/folder/looks_below.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr std::size_t MAX_SLOTS_NAMED = 12;
constexpr std::size_t MAX_LABELS_NAMED = 6;

std::string placeholders(std::size_t count) {
    std::string marks;
    for (std::size_t i = 0; i < count; ++i) marks += i ? ",?" : "?";
    return marks;
}

void run_with_ids(Connection& conn, const std::string& sql, const std::vector<std::string>& ids) {
    Statement statement(conn, sql);
    for (std::size_t i = 0; i < ids.size(); ++i) statement.bind(static_cast<int>(i + 1), ids[i]);
    statement.run();
}

std::string zero_filled(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// Runs `change` inside the project's all-or-nothing scope and an audited operation, with the
// database work `commit` run in one transaction between writing the project's temporary file and
// renaming it into place. `undo_commit` puts the rows back when only the rename failed.
template <class Change>
void change_with_rows(ProjectState& state, HostContext& host, std::string_view action, const OpRefs& refs,
                      Change&& change, const std::function<void(Connection&)>& commit,
                      const std::function<void(Connection&)>& undo_commit) {
    state.restoring_on_failure([&] {
        OperationContext ctx = host.operation_context();
        ctx.run(action, refs, [&](const std::string&) {
            change();
            bool committed = false;
            try {
                state.save_around([&] {
                    Connection& conn = host.db().conn();
                    Savepoint scope(conn);
                    commit(conn);
                    scope.release();
                    committed = true;
                });
            } catch (...) {
                if (committed) {
                    Connection& conn = host.db().conn();
                    Savepoint scope(conn);
                    undo_commit(conn);
                    scope.release();
                }
                throw;
            }
        });
    });
}

}  // namespace

std::string where_placed(const std::vector<const PatchSelection*>& sounds) {
    std::map<std::string, std::vector<std::string>> by_list;
    std::vector<std::string> labels;
    for (const PatchSelection* sound : sounds) {
        if (sound->target_bank == "SETLIST" || sound->target_bank.empty()) {
            std::string list = sound->target_set_list_index.empty() ? "000" : sound->target_set_list_index;
            std::string slot = strip_unicode(sound->target_slot);
            if (all_ascii_digits(slot)) {
                slot.erase(0, std::min(slot.find_first_not_of('0'), slot.size() - 1));
                slot = zero_filled(slot, 3);
            }
            by_list[zero_filled(list, 3)].push_back(slot);
            continue;
        }
        std::string label;
        for (const std::string* field : {&sound->custom_name, &sound->slot_display_text, &sound->name})
            if (!field->empty()) {
                label = strip_unicode(*field);
                break;
            }
        labels.push_back(label.empty() ? "unnamed" : label);
    }
    std::vector<std::string> parts;
    for (auto& [list, slots] : by_list) {
        std::sort(slots.begin(), slots.end());
        std::string part = "Set List " + list + ": " + (slots.size() == 1 ? "slot " : "slots ");
        for (std::size_t i = 0; i < slots.size() && i < MAX_SLOTS_NAMED; ++i) part += (i ? ", " : "") + slots[i];
        if (slots.size() > MAX_SLOTS_NAMED) part += ELLIPSIS;
        parts.push_back(std::move(part));
    }
    if (!labels.empty()) {
        std::stable_sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
            return lower_unicode(a) < lower_unicode(b);
        });
        std::string part = std::to_string(labels.size()) +
                           " in a bank only, listed under \"In banks only\" on the Set Lists page: ";
        for (std::size_t i = 0; i < labels.size() && i < MAX_LABELS_NAMED; ++i) part += (i ? ", " : "") + labels[i];
        if (labels.size() > MAX_LABELS_NAMED) part += ELLIPSIS;
        parts.push_back(std::move(part));
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// ---- Removal ------------------------------------------------------------------------------------

Json DonorLibrary::on_donor_remove(const Json& params) {
    host_.sessions().require_session();
    const std::string& package_id = required_text(params, "packageId");
    const bool force = json_truthy(optional_param(params, "force"));
    Connection& conn = host_.db().conn();

    std::string name;
    std::string root;
    {
        Statement query(conn, "SELECT id, name, root_path FROM source_package WHERE id=?");
        query.bind(1, package_id);
        if (!query.step()) throw ValueError("Unknown set.");
        name = query.column_text(1);
        root = query.column_text(2);
    }
    const std::string key = folder_key(SetRef{package_id, root});
    std::vector<std::string> removed_ids;
    {
        Statement query(conn, "SELECT id, root_path FROM source_package");
        while (query.step())
            if (folder_key(SetRef{query.column_text(0), query.column_text(1)}) == key) removed_ids.push_back(query.column_text(0));
    }

    Project& project = state_.project();
    // Named as the listing names it, among the other sets.
    if (const DonorRecord* loaded = state_.sets().loaded_donor(package_id)) name = shown_set_name(project, *loaded);
    std::vector<const PatchSelection*> placed;
    for (const PatchSelection& patch : project.patches)
        if (!patch.source_donor_root_path.empty() && folder_key(set_ref_of(patch)) == key)
            placed.push_back(&patch);
    if (!placed.empty() && !force)
        throw MarkedRefusal(SOUNDS_PLACED_REASON, std::to_string(placed.size()) + " sound(s) from '" + name +
                                                      "' are placed in " + your_set(project) + ": " + where_placed(placed) +
                                                      ". Clear those slots first, or confirm removal to drop the "
                                                      "placements too.");
    std::set<std::string> placed_ids;
    for (const PatchSelection* patch : placed) placed_ids.insert(patch->id);
    const std::size_t dropped_placements = placed.size();
    placed.clear();  // the pointers do not outlive the change below

    const Json rows = state_.removed_set_rows(removed_ids);
    std::optional<std::string> undo_record;
    if (dropped_placements > 0) {
        Json before = parse_json(state_.snapshot());
        before[RESTORE_ROWS_KEY] = rows;
        undo_record = dump_json_compact(before);
    }

    const std::string marks = placeholders(removed_ids.size());
    OpRefs refs{.summary = "Removed donor set '" + name + "' (" + std::to_string(removed_ids.size()) +
                           " package record(s), " + std::to_string(dropped_placements) + " placement(s) dropped)",
                .target_ref = name,
                .source_ref = root};
    change_with_rows(
        state_, host_, "donor_remove", refs,
        [&] {
            std::vector<std::string> donor_ids;
            for (const DonorRecord& donor : project.donor_records)
                if (folder_key(set_ref_of(donor)) == key) donor_ids.push_back(donor.id);
            // The document's own removal drops each set's sounds, repoints, recipes, identities and
            // dependencies; the placements found by folder go too, and the recipes of every package
            // record of the folder.
            for (const std::string& donor_id : donor_ids) project.remove_donor_record(donor_id);
            if (!placed_ids.empty()) {
                std::erase_if(project.patches, [&](const PatchSelection& patch) { return placed_ids.contains(patch.id); });
                settle_companions(project);
            }
            for (const std::string& id : removed_ids) {
                project.edits.erase(id);
                project.identities.erase(id);
                if (project.edit_set == id) project.edit_set.clear();
            }
            state_.sets().rebuild();
            if (undo_record)
                state_.commit_undo(*undo_record, "Removed the set '" + name + "' and its " +
                                                     std::to_string(dropped_placements) + " placed sound(s)");
        },
        [&](Connection& db) {
            run_with_ids(db,
                         "UPDATE object SET source_file_id=NULL WHERE source_file_id IN "
                         "(SELECT id FROM source_file WHERE package_id IN (" + marks + "))",
                         removed_ids);
            run_with_ids(db, "DELETE FROM source_file WHERE package_id IN (" + marks + ")", removed_ids);
            run_with_ids(db, "DELETE FROM source_package WHERE id IN (" + marks + ")", removed_ids);
        },
        [&](Connection&) { state_.restore_removed_set_rows(rows); });
    for (const std::string& id : removed_ids) forget_set(id, root);

    log_event(host_.log(), "donor_removed",
              Json::object({{"name", name},
                            {"rootPath", root},
                            {"packages", static_cast<std::int64_t>(removed_ids.size())},
                            {"placementsDropped", static_cast<std::int64_t>(dropped_placements)}}));
    Json reply = Json::object();
    reply["name"] = name;
    reply["removedPackages"] = static_cast<std::int64_t>(removed_ids.size());
    reply["removedPlacements"] = static_cast<std::int64_t>(dropped_placements);
    return reply;
}

// ---- Relocation ---------------------------------------------------------------------------------

namespace {

// The path without redundant separators, "." and ".." parts or a trailing separator.
fs::path normal_path(const std::string& text) {
    fs::path normal = fs::path(text).lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

// Where a stored path lies after the set's folder moved; none for a path outside the old folder.
class MovedPaths {
public:
    MovedPaths(const std::string& old_root, fs::path new_root) : old_(normal_path(old_root)), new_(std::move(new_root)) {}

    std::optional<std::string> operator()(const std::string& value) const {
        if (value.empty()) return std::nullopt;
        const fs::path normal = normal_path(value);
        if (normal == old_) return new_.string();
        const std::string& text = normal.native();
        const std::string& root = old_.native();
        if (!text.starts_with(root) || text.size() <= root.size() || (root.back() != '/' && text[root.size()] != '/'))
            return std::nullopt;
        return (new_ / normal.lexically_relative(old_)).string();
    }
    bool inside(const std::string& value) const { return (*this)(value).has_value(); }

    // Every path text anywhere in the value, map keys aside.
    void rewrite(Json& value) const {
        if (value.is_string()) {
            if (auto moved = (*this)(value.get_ref<const std::string&>())) value = *moved;
        } else if (value.is_array() || value.is_object()) {
            for (Json& element : value) rewrite(element);
        }
    }

private:
    fs::path old_;
    fs::path new_;
};

// A set's recorded file, as its relocation checks and moves it.
struct FileRow {
    std::string id;
    std::string full_path;
    std::string file_type;
    std::optional<std::int64_t> size;
    std::string sha256;
};

std::vector<FileRow> package_files(Connection& conn, const std::string& package_id) {
    std::vector<FileRow> files;
    Statement query(conn, "SELECT id, full_path, file_type, size_bytes, sha256 FROM source_file WHERE package_id=?");
    query.bind(1, package_id);
    while (query.step())
        files.push_back({query.column_text(0), query.column_text(1), query.column_text(2),
                         query.is_null(3) ? std::nullopt : std::optional(query.column_int(3)),
                         query.is_null(4) ? std::string() : query.column_text(4)});
    return files;
}

}  // namespace

Json DonorLibrary::on_donor_relocate(const Json& params) {
    host_.sessions().require_session();
    auto param_text = [&](const char* key) {
        const Json& value = optional_param(params, key);
        return value.is_null() ? std::string() : strip_unicode(json_str(value));
    };
    // A path with a NUL is refused as every method refuses it, before the set is looked up.
    const std::string given = expand_user(strip_unicode(path_param(params, "path"))).string();
    const std::string package_id = param_text("packageId");
    Connection& conn = host_.db().conn();

    std::string name;
    std::string old_root;
    {
        Statement query(conn, "SELECT name, root_path FROM source_package WHERE id=?");
        query.bind(1, package_id);
        if (package_id.empty() || !query.step()) throw ValueError("Unknown set.");
        name = query.column_text(0);
        old_root = query.column_text(1);
    }
    // The folder named, walked as any place a user names (another account's link on the way refused
    // by name, nothing looked at through it) and opened once: its files are read beneath it (the
    // request's scope holds the set's folder as it was imported), and later requests take it for
    // the set's folder, at the place the walk led to.
    // Its refusal quotes nothing the user typed.
    const auto not_there = [] { return ValueError("The folder you chose is not there."); };
    const Dir new_folder = [&] {
        if (given.empty()) throw not_there();
        try {
            return open_named_folder(given);
        } catch (const ForeignLinkRefusal&) {
            throw;
        } catch (const EngineError& fault) {
            const int number = os_error_number(fault);
            if (number == ENOENT || number == ENOTDIR) throw not_there();
            throw;
        }
    }();
    const fs::path new_root = new_folder.shown();
    const MovedPaths moved(old_root, new_root);
    const std::optional<struct stat> new_folder_info = held_status(new_folder);
    if (!new_folder_info) throw_os_error(errno, new_root.string());
    const SetFolderScope::Identity new_identity{static_cast<std::uint64_t>(new_folder_info->st_dev),
                                                static_cast<std::uint64_t>(new_folder_info->st_ino)};

    const std::vector<FileRow> files = package_files(conn, package_id);
    const fs::path old_normal = normal_path(old_root);
    for (const FileRow& file : files) {
        std::string type = lower_unicode(file.file_type);
        type.erase(0, type.find_first_not_of('.') == std::string::npos ? type.size() : type.find_first_not_of('.'));
        if (type != "pcg") continue;
        const fs::path place = normal_path(file.full_path).lexically_relative(old_normal);
        const fs::path candidate = new_root / place;
        const std::string different = place.string() +
                                      " in this folder is a different file from the one imported. If the set was "
                                      "saved again, import it as a new set.";
        const std::string missing = "This folder does not hold the set '" + name + "': " + place.string() + " is not in it.";
        // One descriptor, opened beneath the folder named, gives the file's size and its digest.
        UniqueFd standing(-1);
        try {
            standing = new_folder.open_set_member(place, PCG_MAX_BYTES, candidate);
        } catch (const FileRefusal& refusal) {
            if (refusal.reason() == FileRefusal::Reason::Outside) throw;
            // Larger than any .PCG: not the file imported. A folder, a device or a pipe: no file there.
            throw ValueError(refusal.reason() == FileRefusal::Reason::TooLarge ? different : missing);
        } catch (const FileError& fault) {
            if (fault.error_number() != ENOENT && fault.error_number() != ENOTDIR) throw;
            throw ValueError(missing);
        }
        const struct stat info = held_status(standing, candidate);
        // A set saved again can keep its size, so the contents decide.
        if ((file.size && static_cast<std::int64_t>(info.st_size) != *file.size) ||
            (!file.sha256.empty() && sha256_of_open_file(candidate, std::move(standing)) != file.sha256))
            throw ValueError(different);
    }

    // Only this set's own records move: a second set whose folder lies inside the old one keeps
    // its paths, and so do the placements of its sounds.
    Project& project = state_.project();
    std::set<std::string> own_donor_ids;
    for (const DonorRecord& donor : project.donor_records)
        if (normal_path(donor.root_path) == old_normal) own_donor_ids.insert(donor.id);
    auto own_placement = [&](const PatchSelection& patch) {
        if (!patch.source_donor_root_path.empty()) return normal_path(patch.source_donor_root_path) == old_normal;
        return own_donor_ids.contains(patch.donor_record_id) ||
               (own_donor_ids.empty() && moved.inside(patch.source_pcg_path));
    };
    std::int64_t placements = 0;
    for (const PatchSelection& patch : project.patches)
        if (own_placement(patch) && (moved.inside(patch.source_pcg_path) || moved.inside(patch.source_donor_root_path)))
            ++placements;

    Json before = parse_json(state_.snapshot());
    Json kept_paths = Json::object();
    kept_paths["source_package"] = Json::array({Json::object({{"id", package_id}, {"root_path", old_root}})});
    kept_paths["source_file"] = Json::array();
    for (const FileRow& file : files)
        if (moved.inside(file.full_path))
            kept_paths["source_file"].push_back(Json::object({{"id", file.id}, {"full_path", file.full_path}}));
    before[RESTORE_PATHS_KEY] = kept_paths;

    OpRefs refs{.summary = "Set '" + name + "' found in " + new_root.string(), .target_ref = name, .source_ref = old_root};
    change_with_rows(
        state_, host_, "donor_relocate", refs,
        [&] {
            for (DonorRecord& donor : project.donor_records) {
                if (!own_donor_ids.contains(donor.id)) continue;
                Json record = donor.to_dict();
                moved.rewrite(record);
                donor = DonorRecord::from_dict(record);
                if (imported_folder_of(donor.set_layout)) donor.set_layout[IMPORTED_FOLDER_KEY] = imported_folder_json(new_identity);
            }
            for (PatchSelection& patch : project.patches) {
                if (!own_placement(patch)) continue;
                Json record = patch_dict(patch);
                moved.rewrite(record);
                patch = PatchSelection::from_dict(record);
            }
            state_.commit_undo(dump_json_compact(before), "Found the set '" + name + "' in " + new_root.string());
        },
        [&](Connection& db) {
            Statement package(db, "UPDATE source_package SET root_path=? WHERE id=?");
            package.bind_all(new_root.string(), package_id).run();
            for (const FileRow& file : files)
                if (auto path = moved(file.full_path)) {
                    Statement update(db, "UPDATE source_file SET full_path=? WHERE id=?");
                    update.bind_all(*path, file.id).run();
                }
        },
        [&](Connection&) { state_.restore_relocated_paths(kept_paths); });
    forget_set(package_id, old_root);

    log_event(host_.log(), "donor_relocated",
              Json::object({{"name", name},
                            {"rootPath", new_root.string()},
                            {"files", static_cast<std::int64_t>(files.size())},
                            {"placements", placements}}));
    Json reply = Json::object();
    reply["packageId"] = package_id;
    reply["name"] = name;
    reply["rootPath"] = new_root.string();
    reply["files"] = static_cast<std::int64_t>(files.size());
    reply["placements"] = placements;
    return reply;
}

// ---- Clean-up report ----------------------------------------------------------------------------

namespace {

namespace sweep = library_sweep;

// The sweep records of one set, read from its main .PCG with the slot states of every held set.
// `as_tidied`: the set's .PCG with the changes kept for it applied, else its own.
// `held_out`, when given, keeps the bytes of the .PCG read.
sweep::SetObjects cleanup_objects(DonorLibrary& library, LoadedSets& sets, const DonorRecord& donor,
                                  const std::string& as_tidied = {}, std::shared_ptr<const Bytes>* held_out = nullptr) {
    const std::string pcg = as_tidied.empty() ? LoadedSets::primary_pcg(donor) : as_tidied;
    const SetFileAt file = set_file_of(donor, pcg);
    std::shared_ptr<const PcgInventory> inventory = sets.inventory(pcg, file.set);
    // Held while the slot states are worked out, which then read no file of their own.
    // The copy with the kept changes lies in the engine's own folder, outside the set's: read by its path.
    const std::shared_ptr<const Bytes> held = read_shared_set_file(file.set, file.name, SetFileKind::Pcg);
    const Bytes& data = *held;
    if (held_out) *held_out = held;
    const sweep::BankStates slot_states = library.slot_conditions(pcg, inventory.get());
    sweep::NumberStates set_states;
    try {
        for (const auto& [key, state] : slot_occupancy::set_object_states(*inventory, data, nullptr,
                                                                              {file.set, pcg}))
            set_states.emplace(key, std::string(state));
    } catch (const ValueError&) {
        set_states.clear();
    } catch (const FileError&) {
        set_states.clear();
    }
    return sweep::read_set_objects(donor.name, *inventory, data, slot_occupancy::is_placeholder_name, &slot_states,
                                   &set_states);
}

std::string id_in_set(const DonorRecord& donor, const std::string& path) {
    return sample_uses::sample_id(fs::path(path).lexically_relative(donor.root_path).generic_string());
}

// The set's multisample and sample files and which of them its sounds and zones play.
sweep::SampleSide cleanup_samples(LoadedSets& sets, const DonorRecord& donor, const std::string& as_tidied = {}) {
    sweep::SampleSide side;
    std::vector<sample_uses::KmpEntry> kmps;
    sample_uses::KmpByIndex kmp_by_index;
    for (const FileRecord& kmp : donor.kmp_files) {
        KmpInfo info = read_kmp(kmp.path, set_ref_of(donor));
        const std::string id = id_in_set(donor, kmp.path);
        if (info.index) kmp_by_index[static_cast<int>(*info.index)].push_back(id);
        side.kmps.emplace_back(id, sweep::MultisampleEntry{
                                       info.index ? std::optional<std::int64_t>(*info.index) : std::nullopt, info.name});
        kmps.emplace_back(id, std::move(info));
    }
    std::vector<std::string> ksf_ids;
    std::map<std::string, fs::path> path_of;  // each sample's name below the set's folder
    sample_uses::StubTargets stubs;
    for (const FileRecord& ksf : donor.ksf_files) {
        const std::string id = id_in_set(donor, ksf.path);
        ksf_ids.push_back(id);
        path_of[id] = name_in_set(donor, ksf);
        side.all_samples.push_back(id);
        if (ksf.size <= static_cast<std::int64_t>(kit_sample_refs::KSF_HEAD_BYTES))
            if (auto target = sample_resolution::ksf_alias_target(ksf.path, set_ref_for(donor, ksf))) stubs[id] = target;
    }
    const auto [lookup, by_name] = sample_uses::build_ksf_lookup(ksf_ids);
    sample_uses::ZoneMap zones = sample_uses::zone_map(kmps, lookup);
    sample_uses::propagate_alias_uses(zones.uses, sample_uses::resolve_aliases(stubs, lookup, by_name));
    for (const auto& [id, uses] : zones.uses)
        if (!uses.empty()) side.zone_samples.insert(id);

    const std::optional<std::string> uuid = LoadedSets::userbank_uuid(donor);
    if (!donor.pcg_files.empty()) {
        const std::string pcg = as_tidied.empty() ? LoadedSets::primary_pcg(donor) : as_tidied;
        const SetFileAt file = set_file_of(donor, pcg);
        std::shared_ptr<const PcgInventory> inventory = sets.inventory(pcg, file.set);
        const std::shared_ptr<const Bytes> held = read_shared_set_file(file.set, file.name, SetFileKind::Pcg);
        const Bytes& data = *held;
        std::shared_ptr<const slot_occupancy::BankOccupancy> states;
        try {
            states = slot_occupancy::cached_bank_slot_conditions({file.set, pcg}, inventory.get());
        } catch (const ValueError&) {
        } catch (const FileError&) {
        }
        const auto programs = sample_uses::program_blobs(pcg, *inventory, data, slot_occupancy::is_placeholder_name,
                                                         states.get());
        for (const auto& [kmp, users] : sample_uses::program_uses(programs, uuid, kmp_by_index).by_kmp)
            side.program_kmps.insert(kmp);
    }
    side.sample_number = [path_of, set = set_ref_of(donor)](const std::string& id) -> std::optional<std::int64_t> {
        auto path = path_of.find(id);
        if (path == path_of.end()) return std::nullopt;
        std::optional<std::uint32_t> number = kit_sample_refs::ksf_sample_number(path->second, set);
        return number ? std::optional<std::int64_t>(*number) : std::nullopt;
    };
    if (uuid && !uuid->empty())
        for (const auto& field : own_bank_fields(*uuid)) side.own_fields.insert(Bytes(field.begin(), field.end()));
    side.own_fields.insert(Bytes(kit_sample_refs::SAMPLING_FIELD.begin(), kit_sample_refs::SAMPLING_FIELD.end()));
    return side;
}

}  // namespace

std::string DonorLibrary::kept_changes_copy(const std::string& package_id, const DonorRecord& donor) {
    const Json& recipes = state_.project().tidy();
    if (!recipes.is_object()) return {};
    const auto recipe = recipes.find(package_id);
    if (recipe == recipes.end() || !recipe->is_object() || !recipe->contains("ops") || !(*recipe)["ops"].is_array() ||
        (*recipe)["ops"].empty())
        return {};
    try {
        return set_tidying::tidied_copy(LoadedSets::primary_pcg(donor), *recipe, false, set_ref_of(donor));
    } catch (const EngineError& fault) {
        // A change that cannot be applied now (the set changed, a sample replaced): the set's own
        // file, as the tidy panel says why.
        log_event(host_.log(), "cleanup_tidied_copy_warn", Json::object({{"error", fault.what()}}));
        return {};
    }
}

Json DonorLibrary::on_donor_cleanup(const Json& params) {
    host_.sessions().require_session();
    const Json& given = optional_param(params, "packageId");
    const std::string package_id = json_truthy(given) ? strip_unicode(json_str(given)) : std::string();
    if (package_id.empty()) throw ValueError("Choose a set first.");
    LoadedSets& sets = state_.sets();
    const DonorRecord donor = sets.get_donor(package_id);
    // The slot verdicts read each set's .PCG as a file of the set the request names, beneath the
    // folder held for it; the copy with the kept changes is the engine's own.
    SetsByFile set_files;
    const auto add_set = [&](const DonorRecord& set) {
        if (set.pcg_files.empty()) return;
        try {
            const std::string pcg = LoadedSets::primary_pcg(set);
            set_files.emplace(pcg, set_file_of(set, pcg).set);
        } catch (const ValueError&) {
        } catch (const FileError&) {
        }
    };
    add_set(donor);
    for (const std::string& id : sets.package_ids())
        if (const DonorRecord* loaded = sets.loaded_donor(id)) add_set(*loaded);
    const InventoryRunScope run(set_files);
    // The set as the changes kept for it leave it: a sound set to Init is no longer unused.
    const std::string as_tidied = kept_changes_copy(package_id, donor);
    std::shared_ptr<const Bytes> held;
    const sweep::SetObjects objects = cleanup_objects(*this, sets, donor, as_tidied, &held);
    std::optional<sweep::SampleSide> samples;
    if (!donor.kmp_files.empty() || !donor.ksf_files.empty()) samples = cleanup_samples(sets, donor, as_tidied);
    Json report = sweep::find(objects, samples ? &*samples : nullptr);
    // The tidy leaves KORG's factory banks alone unless told to include them: each sound nothing
    // plays says whether it lies in one, so the window does not offer it as if not. They are the
    // banks the tidy itself takes for KORG's, judged on the same bytes; a file the index cannot
    // read proves nothing of the user's, so its numbered banks stay KORG's.
    set_tidying::BankSet factory;
    try {
        factory = set_tidying::factory_banks_of(ByteView(*held));
    } catch (const ValueError&) {
        factory = set_tidying::protected_banks(donor_platform(package_id));
    }
    if (auto lonely = report.find("notUsedBy"); lonely != report.end() && lonely->is_object())
        for (auto& [key, items] : lonely->items()) {
            if (!items.is_array()) continue;
            for (Json& item : items) {
                const auto kind = item.find("kind");
                const auto bank = item.find("bank");
                const bool known = kind != item.end() && kind->is_string() && bank != item.end() && bank->is_number_integer();
                item["factoryBank"] = known && factory.contains({kind->get<std::string>(), bank->get<std::int64_t>()});
            }
        }

    // Other sets that cannot be read are left out of the comparison; the report still comes.
    std::vector<sweep::SetObjects> others;
    for (const std::string& id : sets.package_ids()) {
        if (id == package_id) continue;
        const DonorRecord* other = sets.loaded_donor(id);
        if (other == nullptr || other->pcg_files.empty()) continue;
        try {
            others.push_back(cleanup_objects(*this, sets, *other));
        } catch (const ValueError&) {
        } catch (const FileError&) {
        } catch (const FilePermissionError&) {
        }
    }
    if (others.empty()) {
        report["acrossSets"] = Json::object({{"programs", Json::array()}, {"combinations", Json::array()}});
    } else {
        std::vector<const sweep::SetObjects*> compared{&objects};
        for (const sweep::SetObjects& other : others) compared.push_back(&other);
        report["acrossSets"] = sweep::across_sets(compared);
    }
    report["packageId"] = package_id;
    return report;
}

void DonorLibrary::forget_set(const std::string& package_id, const std::string& folder) {
    platform_cache_.erase(package_id);
    if (several_sets_cache_) several_sets_cache_->erase(folder);
    if (forget_views_) forget_views_(package_id);
}

}  // namespace quorvex
