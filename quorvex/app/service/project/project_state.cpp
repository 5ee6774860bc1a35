#include "service/project/project_state.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "core/planning/chosen_bank.hpp"
#include "core/planning/plan_refusals.hpp"
#include "core/objects/object_fingerprint.hpp"
#include "models/project_bundle.hpp"
#include "core/samples/sample_catalog.hpp"
#include "core/sets/scanner.hpp"
#include "core/export/write_places.hpp"
#include "parsers/ksf_header_input.hpp"
#include "persistence/origin_store.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/context/request_faults.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/own/own_folders.hpp"
#include "files/own/data_folder_entries.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/json_values.hpp"
#include "files/names/name_parts.hpp"
#include "files/names/name_rules.hpp"
#include "files/staging/case_blind_names.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// The project-file record is one short JSON object.
constexpr std::uint64_t PROJECT_FILE_RECORD_MAX_BYTES = 1u << 20;

// The project of one working file, or absent when its content does not read as a project.
// File-system faults pass through: a file that exists but cannot be read stops the start.
struct LoadedCandidate {
    std::optional<Project> project;
    const char* fault_type = nullptr;
};

LoadedCandidate read_candidate(const Dir& data, const std::string& name) {
    // The data folder's own file, from its held descriptor: never read through a link, nor waited
    // on as a pipe.
    std::string text = read_private_entry_text(data, name, PROJECT_FILE_MAX_BYTES);
    Bytes bytes(text.begin(), text.end());
    try {
        return {Project::from_dict(load_project_payload(bytes)), nullptr};
    } catch (const ValueError& fault) {
        return {std::nullopt, fault.type_name()};
    } catch (const KeyError& fault) {
        return {std::nullopt, fault.type_name()};
    } catch (const TypeError& fault) {
        return {std::nullopt, fault.type_name()};
    } catch (const Json::exception&) {
        return {std::nullopt, "TypeError"};
    }
}

bool has_placed_sound(const Project& document) {
    for (const PatchSelection& patch : document.patches)
        if (patch.selected && !patch.target_slot.empty()) return true;
    return false;
}

}  // namespace

ProjectState::ProjectState(HostContext& host, ProjectEvents& events)
    : host_(host), events_(events), sets_(host, *this) {
    project_ = load_project();
    load_project_file_record();
}

fs::path ProjectState::project_path() const { return host_.data_dir() / PROJECT_FILE; }

fs::path ProjectState::legacy_project_path() const { return host_.data_dir() / LEGACY_PROJECT_FILE; }

Project ProjectState::load_project() {
    const Dir& data = host_.data_folder();
    for (const fs::path& candidate : {project_path(), legacy_project_path()}) {
        const std::string name = candidate.filename().string();
        if (!data.entry(name)) continue;
        LoadedCandidate loaded = read_candidate(data, name);
        if (!loaded.project) {
            fs::path aside = candidate;
            aside += CORRUPT_SUFFIX;
            if (const int error = data.rename(name, data, aside.filename()); error != 0)
                throw_os_error(error, candidate.string());
            set_aside_.push_back(aside);
            Json fields = Json::object();
            fields["path"] = aside.string();
            fields["error"] = loaded.fault_type;
            log_event(host_.log(), "project_set_aside", fields);
            continue;
        }
        Project& loaded_project = *loaded.project;
        for (const DonorRecord& donor : loaded_project.donor_records) {
            std::string package_id = provenance_package_id(donor);
            if (!package_id.empty()) sets_.enter(package_id, donor.id);
        }
        refresh_identities(loaded_project);
        if (candidate == legacy_project_path()) {
            project_ = std::move(loaded_project);
            save();
            (void)data.remove_file(name);
            return project_;
        }
        return std::move(loaded_project);
    }
    Project fresh;
    fresh.ensure_target_set_lists();
    return fresh;
}

Bytes ProjectState::sealed_project() {
    ProjectText text = project_.to_json_text(text_memo_);
    return seal_project_text(std::move(text.text), text.cuts, deflate_memo_);
}

void ProjectState::save() {
    refresh_identities(project_);
    // Through the data folder held since the start, flushed, then its folder after the rename.
    write_whole(host_.data_folder(), PROJECT_FILE, ByteView(sealed_project()), {.mode = 0600});
}

void ProjectState::save_around(const std::function<void()>& commit) {
    refresh_identities(project_);
    write_whole(host_.data_folder(), PROJECT_FILE, ByteView(sealed_project()), WholeFile{.mode = 0600, .before_name = commit});
}

void ProjectState::load_project_file_record() {
    // The project in memory is not the one the record speaks of after a set-aside: unlink the
    // user's file so that no later save writes the stand-in project over the user's work.
    if (!set_aside_.empty()) {
        set_project_file(std::nullopt);
        return;
    }
    std::optional<Json> record;
    try {
        std::string text = read_private_entry_text(host_.data_folder(), PROJECT_FILE_RECORD, PROJECT_FILE_RECORD_MAX_BYTES);
        if (utf8_valid(text)) record = parse_json(text);
    } catch (const FileError&) {
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {
    }
    if (!record || !record->is_object()) {
        project_file_.reset();
        unsaved_ = has_placed_sound(project_);
        return;
    }
    project_file_.reset();
    if (const Json& path = optional_param(*record, "path"); json_truthy(path)) {
        std::string text = strip_unicode(json_str(path));
        // A name cut short at a NUL would be another file: such a record names none.
        if (!text.empty() && text.find('\0') == std::string::npos) project_file_ = fs::path(text);
    }
    unsaved_ = json_truthy(optional_param(*record, "unsaved"));
}

void ProjectState::write_project_file_record() {
    Json record = Json::object();
    record["path"] = project_file_ ? project_file_->string() : std::string();
    record["unsaved"] = unsaved_;
    try {
        const std::string text = dump_json(record);
        write_whole(host_.data_folder(), PROJECT_FILE_RECORD, ByteView(std::string_view(text)), {.mode = 0600});
    } catch (const FileError& fault) {
        log_event(host_.log(), "project_file_record_warn", Json::object({{"error", fault.type_name()}}));
    } catch (const FilePermissionError& fault) {
        log_event(host_.log(), "project_file_record_warn", Json::object({{"error", fault.type_name()}}));
    }
}

std::string ProjectState::shown_name() const {
    if (project_file_) {
        std::string name = strip_unicode(name_stem(project_file_->filename().string()));
        if (!name.empty()) return name;
    }
    return project_.project_name;
}

void ProjectState::set_project_file(std::optional<fs::path> path) {
    project_file_ = std::move(path);
    unsaved_ = false;
    write_project_file_record();
}

void ProjectState::mark_unsaved() {
    if (unsaved_) return;
    unsaved_ = true;
    write_project_file_record();
}

bool ProjectState::refresh_identities(Project& document) {
    // The loaded-set cache speaks of the working project only; a project just read is searched by
    // package id instead.
    auto loaded_donor = [&](const std::string& package_id) -> const DonorRecord* {
        return &document == &project_ ? sets_.loaded_donor(package_id) : nullptr;
    };
    try {
        return object_fingerprint::refresh_identity_blocks(document, loaded_donor);
    } catch (const std::exception& fault) {
        log_event(host_.log(), "identities_refresh_warn", Json::object({{"error", fault_type_name(fault)}}));
    }
    return false;
}

// ---- The user's project file ---------------------------------------------------------------------

namespace {

constexpr std::string_view PROJECT_EXTENSION = ".psproj";

int error_number_of(const EngineError& fault) {
    if (const auto* file = dynamic_cast<const FileError*>(&fault)) return file->error_number();
    if (const auto* permission = dynamic_cast<const FilePermissionError*>(&fault)) return permission->error_number();
    return 0;
}

// The nearest ancestor that exists and is not a folder: a file standing where a folder is needed.
std::optional<fs::path> blocking_item(const fs::path& path) {
    fs::path folder = path.parent_path();
    while (!folder.empty()) {
        if (const std::optional<struct stat> info = look_at_named(folder); info && !S_ISDIR(info->st_mode)) return folder;
        fs::path up = folder.parent_path();
        if (up == folder) break;
        folder = up;
    }
    return std::nullopt;
}

// The chosen path with the project extension as its last extension.
fs::path with_project_extension(const fs::path& path) {
    std::string name = path.filename().string();
    if (lower_unicode(name_suffix(name)) == PROJECT_EXTENSION) return path;
    return path.parent_path() / (name_stem(name) + std::string(PROJECT_EXTENSION));
}

constexpr std::string_view CHOOSE_SAVE_PLACE = "Choose where to save the project.";
constexpr std::string_view CHOOSE_PROJECT_FILE = "Choose a project file to open.";

Json target_set_list_param(const Json& params) {
    set_list_param(params, "targetSetList");  // a value of the wrong type is refused here
    const Json& value = optional_param(params, "targetSetList");
    Json state_params = Json::object();
    state_params["targetSetList"] = value.is_null() ? Json("000") : value;
    return state_params;
}

std::int64_t placed_sound_count(const Project& document) {
    std::int64_t count = 0;
    for (const PatchSelection& patch : document.patches)
        if (patch.selected && !patch.target_slot.empty()) ++count;
    return count;
}

}  // namespace

std::string ProjectState::project_file_write_failure(const fs::path& path, const EngineError& fault) {
    // The words quote no name: the one refused is the user's own typing.
    const bool blocked = blocking_item(path).has_value();
    int error = error_number_of(fault);
    if (blocked || error == EEXIST || error == ENOTDIR)
        return "A file stands where a folder is needed, so the project cannot be saved there. Choose a folder, then "
               "save again.";
    if (dynamic_cast<const PermissionError*>(&fault) || error == EACCES || error == EPERM)
        return "Plexa Studio may not write in this folder. Choose another folder, such as Documents, then save again.";
    switch (error) {
        case EISDIR:
            return "A folder stands at that name, so the project cannot be saved under it. Choose another name, then "
                   "save again.";
        case ENAMETOOLONG:
            return "The name, or the path of the folder it goes in, is too long for this computer. Choose a shorter "
                   "name or a folder nearer the top of the drive, then save again.";
        case EROFS:
            return "This drive can only be read, so the project cannot be saved on it. Choose another folder, such as "
                   "Documents, then save again.";
        case EINVAL:
            return "The name holds characters that this drive does not allow. Choose another name, then save "
                   "again.";
        case ENOENT:
            // The folder was made or found, yet a file cannot be made in it (a system folder such as /proc).
            return "This folder does not take new files, so the project cannot be saved in it. Choose another "
                   "folder, such as Documents, then save again.";
        default:
            return "The project file could not be written there. Check that the drive is connected and has free "
                   "space, then save again.";
    }
}

void ProjectState::project_file_failed(const fs::path& path, const EngineError& fault) {
    log_event(host_.log(), "project_file_write_failed", Json::object({{"error", fault.type_name()}}));
    throw ValueError(project_file_write_failure(path, fault));
}

NamedWay ProjectState::project_file_place(const fs::path& path) {
    refuse_nul_in_path(path.native());
    NamedWay place;
    try {
        place = open_deepest_standing_folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
    } catch (const FileError& fault) {
        project_file_failed(path, fault);
    } catch (const FilePermissionError& fault) {
        project_file_failed(path, fault);
    }
    // A set's folder holds the user's own files; the export keeps out of it too.
    if (const PlaceInside inside = place_inside(project_, host_.data_folder(), place.standing))
        throw ValueError(place_refusal(inside, "The project cannot be saved", "Choose another folder, then save again."));
    return place;
}

namespace {

// The refusal of a save whose name is a file standing there that the user did not choose; it
// quotes no name, the one typed or the one met.
const char NOT_SAVED_OVER[] =
    "A file of that name is already in this folder, so the project was not saved over it. Choose another name, or "
    "choose that file itself to replace it, then save again.";

}  // namespace

fs::path ProjectState::write_project_file(const fs::path& path, NamedWay place, bool replace) {
    refresh_identities(project_);
    try {
        // The folder judged, held since (its missing folders made from it); the file replaced
        // through a unique temporary sibling there: a file of the user's that happens to be named
        // "<stem>.tmp" is never overwritten.
        fs::path missing;
        for (const std::string& name : place.missing) missing /= name;
        const Dir folder = missing.empty() ? std::move(place.standing) : place.standing.make_folders(missing);
        refuse_foreign_link_at(folder, path.filename().string());
        const bool own_folder = in_private_folder(folder);
        write_whole(folder, path.filename(), ByteView(sealed_project()),
                    {.replace = replace, .mode = static_cast<mode_t>(own_folder ? 0600 : 0644), .recorded = !own_folder});
        return folder.shown_for(path.filename());
    } catch (const FileError& fault) {
        if (!replace && fault.error_number() == EEXIST) {
            log_event(host_.log(), "project_file_not_replaced");
            throw ValueError(NOT_SAVED_OVER);
        }
        project_file_failed(path, fault);
    } catch (const FilePermissionError& fault) {
        project_file_failed(path, fault);
    }
    return path;
}

// ---- Undo and redo --------------------------------------------------------------------------------

std::string ProjectState::snapshot() { return project_.to_json_text(); }

Json StepPlace::to_json() const {
    return Json::object({{"packageId", package_id}, {"setName", set_name}, {"window", window}});
}

StepPlace StepPlace::from_json(const Json& node) {
    auto text = [&](const char* key) {
        return node.is_object() && node.contains(key) && node[key].is_string() ? node[key].get<std::string>() : std::string();
    };
    return StepPlace{text("packageId"), text("setName"), text("window")};
}

void ProjectState::commit_undo(std::string before, StepLabel label, StepPlace place) {
    undo_.push_back(std::make_shared<const std::string>(std::move(before)));
    undo_labels_.push_back(UndoLabel{std::move(label), std::move(place)});
    if (undo_.size() > UNDO_LIMIT) undo_.erase(undo_.begin(), undo_.end() - UNDO_LIMIT);
    if (undo_labels_.size() > UNDO_LIMIT) undo_labels_.erase(undo_labels_.begin(), undo_labels_.end() - UNDO_LIMIT);
    redo_.clear();
    redo_labels_.clear();
    mark_unsaved();
}

std::string ProjectState::return_snapshot(const Json& target) {
    std::string current = snapshot();
    auto carried = [&](const char* key) -> const Json* {
        auto found = target.find(key);
        return found != target.end() && json_truthy(*found) ? &*found : nullptr;
    };
    const Json* paths = carried(RESTORE_PATHS_KEY);
    const Json* rows = carried(RESTORE_ROWS_KEY);
    const Json* removal = carried(REMOVE_ROWS_KEY);
    if (!paths && !rows && !removal) return current;
    Json document = parse_json(current);
    // Going back to `target` moves stored paths: the way back moves them to where they are now.
    if (paths) document[RESTORE_PATHS_KEY] = stored_paths(*paths);
    // Going back puts a removed set's rows back: the way back removes them again.
    if (rows && rows->contains("source_package") && (*rows)["source_package"].is_array()) {
        Json ids = Json::array();
        for (const Json& row : (*rows)["source_package"])
            if (row.is_object() && row.contains("id")) ids.push_back(row["id"]);
        document[REMOVE_ROWS_KEY] = std::move(ids);
    }
    // Going back removes them: the way back puts back the rows the store holds at this moment.
    if (removal && removal->is_array()) {
        std::vector<std::string> ids;
        for (const Json& id : *removal)
            if (id.is_string()) ids.push_back(id.get<std::string>());
        document[RESTORE_ROWS_KEY] = removed_set_rows(ids);
    }
    return dump_json_compact(document);
}

namespace {

// Whether the record is one of My Samples: a library's .PCG inside the data folder.
bool library_record(const DonorRecord& donor, const fs::path& data_dir) {
    try {
        const std::string pcg = LoadedSets::primary_pcg(donor);
        return !pcg.empty() && is_library_pcg(pcg) && library_inside_folder(pcg, data_dir);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::vector<DonorRecord> ProjectState::library_records() const {
    std::vector<DonorRecord> out;
    for (const DonorRecord& donor : project_.donor_records)
        if (library_record(donor, host_.data_dir())) out.push_back(donor);
    return out;
}

void ProjectState::keep_libraries(const std::vector<DonorRecord>& current) {
    for (DonorRecord& donor : project_.donor_records) {
        if (!library_record(donor, host_.data_dir())) continue;
        auto same = std::find_if(current.begin(), current.end(), [&](const DonorRecord& kept) { return kept.id == donor.id; });
        if (same != current.end()) {
            donor = *same;
            continue;
        }
        // A library this project did not hold: described from its folder as it is.
        const Json package = donor.set_layout.is_object() && donor.set_layout.contains("provenance_package_id")
                                 ? donor.set_layout["provenance_package_id"]
                                 : Json();
        scan_donor_record(donor, ScanOptions{.parse_files = false});
        if (!package.is_null()) donor.set_layout["provenance_package_id"] = package;
    }
}

void ProjectState::restore_project(Json document) {
    if (auto rows = document.find(RESTORE_ROWS_KEY); rows != document.end()) {
        Json kept = std::move(*rows);
        document.erase(RESTORE_ROWS_KEY);
        if (json_truthy(kept)) restore_removed_set_rows(kept);
    }
    Json removed = Json::array();
    if (auto ids = document.find(REMOVE_ROWS_KEY); ids != document.end()) {
        Json kept = std::move(*ids);
        document.erase(REMOVE_ROWS_KEY);
        if (json_truthy(kept)) removed = remove_set_rows(kept);
    }
    Json left = Json::object();
    if (auto paths = document.find(RESTORE_PATHS_KEY); paths != document.end()) {
        Json kept = std::move(*paths);
        document.erase(RESTORE_PATHS_KEY);
        if (json_truthy(kept)) {
            left = stored_paths(kept);
            restore_relocated_paths(kept);
        }
    }
    // The library lives on disk, outside the project: its records stay as they are now.
    std::vector<DonorRecord> libraries = library_records();
    // So is the last package written, which the checks read: no step takes an export back.
    const ProjectOutput written = project_.output;
    project_ = Project::from_dict(document);
    project_.output.path = written.path;
    project_.output.package_name = written.package_name;
    keep_libraries(libraries);
    sets_.rebuild();
    save();
    if (left.contains("source_package"))
        for (const Json& row : left["source_package"])
            events_.set_relocated(json_str(row["id"]), row["root_path"].is_string() ? json_str(row["root_path"]) : "");
    // The library forgets what it knew of a set removed again, as it does of a folder left.
    for (const Json& row : removed)
        events_.set_relocated(json_str(row["id"]), row["root_path"].is_string() ? json_str(row["root_path"]) : "");
}

namespace {

std::string id_placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i ? ",?" : "?";
    return text;
}

Json query_rows(Connection& conn, const std::string& sql, const std::vector<std::string>& ids) {
    Statement statement(conn, sql);
    for (std::size_t i = 0; i < ids.size(); ++i) statement.bind(static_cast<int>(i + 1), ids[i]);
    Json rows = Json::array();
    for (Json& row : statement.all_rows()) rows.push_back(std::move(row));
    return rows;
}

// Column names come back from our own snapshot; anything but a plain identifier is refused.
const std::string& column_name(const std::string& name) {
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain) throw ValueError("not a column name: " + quoted_text(name));
    return name;
}

void bind_value(Statement& statement, int index, const Json& value) {
    if (value.is_null()) statement.bind(index, nullptr);
    else if (value.is_boolean()) statement.bind(index, static_cast<std::int64_t>(value.get<bool>()));
    else if (value.is_number_integer()) statement.bind(index, value.get<std::int64_t>());
    else if (value.is_number()) statement.bind(index, value.get<double>());
    else if (value.is_string()) statement.bind(index, value.get_ref<const std::string&>());
    else statement.bind(index, dump_json_compact(value));
}

void insert_rows(Connection& conn, const std::string& table, const Json& rows) {
    if (!rows.is_array()) return;
    for (const Json& row : rows) {
        if (!row.is_object() || row.empty()) continue;
        std::string columns;
        std::string marks;
        for (const auto& [name, value] : row.items()) {
            columns += (columns.empty() ? "" : ", ") + column_name(name);
            marks += marks.empty() ? "?" : ", ?";
        }
        Statement insert(conn, "INSERT OR IGNORE INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
        int index = 0;
        for (const auto& [name, value] : row.items()) bind_value(insert, ++index, value);
        insert.run();
    }
}

}  // namespace

Json ProjectState::removed_set_rows(const std::vector<std::string>& package_ids) {
    Json rows = Json::object();
    rows["source_package"] = Json::array();
    rows["source_file"] = Json::array();
    rows["object_links"] = Json::array();
    if (package_ids.empty()) return rows;
    std::string marks = id_placeholders(package_ids.size());
    Connection& conn = host_.db().conn();
    rows["source_package"] = query_rows(conn, "SELECT * FROM source_package WHERE id IN (" + marks + ")", package_ids);
    rows["source_file"] = query_rows(conn, "SELECT * FROM source_file WHERE package_id IN (" + marks + ")", package_ids);
    rows["object_links"] = query_rows(conn,
                                      "SELECT id, source_file_id FROM object WHERE source_file_id IN\n"
                                      "                (SELECT id FROM source_file WHERE package_id IN (" +
                                          marks + "))",
                                      package_ids);
    return rows;
}

void ProjectState::restore_removed_set_rows(const Json& rows) {
    Connection& conn = host_.db().conn();
    Savepoint scope(conn);
    auto list = [&](const char* key) { return rows.contains(key) ? rows[key] : Json::array(); };
    insert_rows(conn, "source_package", list("source_package"));
    insert_rows(conn, "source_file", list("source_file"));
    Json links = list("object_links");
    if (links.is_array()) {
        for (const Json& link : links) {
            if (!link.is_object()) continue;
            Statement update(conn, "UPDATE object SET source_file_id=? WHERE id=?");
            bind_value(update, 1, link.value("source_file_id", Json()));
            bind_value(update, 2, link.value("id", Json()));
            update.run();
        }
    }
    scope.release();
}

Json ProjectState::remove_set_rows(const Json& package_ids) {
    std::vector<std::string> ids;
    if (package_ids.is_array())
        for (const Json& id : package_ids)
            if (id.is_string()) ids.push_back(id.get<std::string>());
    if (ids.empty()) return Json::array();
    const std::string marks = id_placeholders(ids.size());
    Connection& conn = host_.db().conn();
    Json gone = query_rows(conn, "SELECT id, root_path FROM source_package WHERE id IN (" + marks + ")", ids);
    auto run = [&](const std::string& sql) {
        Statement statement(conn, sql);
        for (std::size_t i = 0; i < ids.size(); ++i) statement.bind(static_cast<int>(i + 1), ids[i]);
        statement.run();
    };
    Savepoint scope(conn);
    run("UPDATE object SET source_file_id=NULL WHERE source_file_id IN (SELECT id FROM source_file WHERE package_id IN (" +
        marks + "))");
    run("DELETE FROM source_file WHERE package_id IN (" + marks + ")");
    run("DELETE FROM source_package WHERE id IN (" + marks + ")");
    scope.release();
    return gone;
}

void ProjectState::restore_relocated_paths(const Json& paths) {
    Connection& conn = host_.db().conn();
    Savepoint scope(conn);
    auto restore = [&](const char* key, const char* sql, const char* column) {
        if (!paths.contains(key) || !paths[key].is_array()) return;
        for (const Json& row : paths[key]) {
            if (!row.is_object()) continue;
            Statement update(conn, sql);
            bind_value(update, 1, row.value(column, Json()));
            bind_value(update, 2, row.value("id", Json()));
            update.run();
        }
    };
    restore("source_package", "UPDATE source_package SET root_path=? WHERE id=?", "root_path");
    restore("source_file", "UPDATE source_file SET full_path=? WHERE id=?", "full_path");
    scope.release();
}

Json ProjectState::stored_paths(const Json& paths) {
    Connection& conn = host_.db().conn();
    Json now = Json::object();
    auto read = [&](const char* key, const char* sql, const char* column) {
        now[key] = Json::array();
        if (!paths.contains(key) || !paths[key].is_array()) return;
        for (const Json& row : paths[key]) {
            if (!row.is_object()) continue;
            Statement query(conn, sql);
            bind_value(query, 1, row.value("id", Json()));
            if (!query.step()) continue;  // a row gone since is not written back
            now[key].push_back(Json::object({{"id", row.value("id", Json())},
                                             {column, query.is_null(0) ? Json() : Json(query.column_text(0))}}));
        }
    };
    read("source_package", "SELECT root_path FROM source_package WHERE id=?", "root_path");
    read("source_file", "SELECT full_path FROM source_file WHERE id=?", "full_path");
    return now;
}

// ---- History kept across a failing request ------------------------------------------------------

namespace {

// The working file as it stands in the held data folder.
std::optional<std::array<std::int64_t, 5>> working_file_stamp(const Dir& data) {
    const std::optional<struct stat> standing = data.entry(PROJECT_FILE);
    if (!standing) return std::nullopt;
    const struct stat& info = *standing;
    return std::array<std::int64_t, 5>{static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
                                       static_cast<std::int64_t>(info.st_size), info.st_mtim.tv_sec,
                                       info.st_mtim.tv_nsec};
}

}  // namespace

ProjectState::Kept ProjectState::keep() {
    return Kept{snapshot(), undo_, redo_, undo_labels_, redo_labels_, working_file_stamp(host_.data_folder())};
}

void ProjectState::put_back(Kept kept) {
    project_ = Project::from_dict(parse_json(kept.project));
    sets_.rebuild();
    undo_ = std::move(kept.undo);
    redo_ = std::move(kept.redo);
    undo_labels_ = std::move(kept.undo_labels);
    redo_labels_ = std::move(kept.redo_labels);
    if (kept.file && working_file_stamp(host_.data_folder()) == kept.file) return;  // never replaced
    try {
        save();
    } catch (const std::exception& fault) {
        // The fault the caller waits for is the first one; this one is only logged.
        log_event(host_.log(), "project_restore_warn", Json::object({{"error", own_fault_name(fault)}}));
    }
}

std::string ProjectState::audited_change(std::string_view action, const OpRefs& refs, const AuditedChange& change,
                                         const StepPlace& place) {
    // The project as it was is kept as a copy and written out only when a step or a failure
    // needs its text: most changes that keep no step are exports, and a large library's project
    // costs far more to write out than to copy.
    project_.ensure_target_set_lists();
    // Each list has its identity in the project the step goes back to, so its words can name it.
    // A change that fails leaves the lists as they were, without the identities given here.
    std::vector<std::size_t> identified;
    for (std::size_t i = 0; i < project_.target_set_lists.size(); ++i)
        if (project_.target_set_lists[i].id.empty()) identified.push_back(i);
    project_.identify_target_set_lists();
    Project before = project_;
    Kept kept{{}, undo_, redo_, undo_labels_, redo_labels_, working_file_stamp(host_.data_folder())};
    std::string transaction_id;
    std::optional<StepLabel> undo_label;
    try {
        OperationContext ctx = host_.operation_context();
        transaction_id = ctx.run(action, refs, [&](const std::string& id) {
            undo_label = change(id);
            if (undo_label) return save();
            // A change that keeps no step and left the project as it was has nothing to write.
            project_.ensure_target_set_lists();
            if (!(project_ == before)) save();
        });
    } catch (...) {
        for (const std::size_t i : identified) before.target_set_lists[i].id.clear();
        kept.project = before.to_json_text();
        put_back(std::move(kept));
        throw;
    }
    if (undo_label) commit_undo(before.to_json_text(), std::move(*undo_label), place);
    return transaction_id;
}

std::string ProjectState::audited_action(std::string_view action, const OpRefs& refs, const OperationContext::Body& act) {
    OperationContext ctx = host_.operation_context();
    return ctx.run(action, refs, act);
}

// ---- Requests -------------------------------------------------------------------------------------

Json ProjectState::on_plexa_save(const Json&) {
    host_.sessions().require_session();
    save();
    if (project_file_) {
        const fs::path file = write_project_file(*project_file_, project_file_place(*project_file_));
        set_project_file(file);
    }
    Json reply = Json::object();
    reply["path"] = (project_file_ ? *project_file_ : project_path()).string();
    reply["projectFile"] = project_file_ ? project_file_->string() : std::string();
    reply["workingPath"] = project_path().string();
    reply["savedAt"] = project_.updated_at;
    return reply;
}

Json ProjectState::on_plexa_save_as(const Json& params) {
    host_.sessions().require_session();
    std::string text = strip_unicode(path_param(params, "path", CHOOSE_SAVE_PLACE));
    if (text.empty()) throw ValueError(std::string(CHOOSE_SAVE_PLACE));
    fs::path chosen(text);
    std::string name = chosen.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw ValueError("Choose a file name for the project, not only a folder.");
    const fs::path named = chosen;
    chosen = with_project_extension(chosen);
    // A name given its ending here is not the one the user was asked about: a file standing at it
    // is some other project, replaced only on the user's yes.
    const bool overwrite = flag_param(params, "overwrite");
    const bool replace = chosen == named || overwrite;
    // Another ending typed is replaced, not added to: the user is told the name the file takes.
    const bool ending_replaced = chosen != named && !name_suffix(name).empty();
    // Said before a refusal of that name, which quotes none.
    const std::string became =
        ending_replaced ? "A project file's name ends in .psproj, so the name you chose takes that ending in place of its own. "
                        : std::string();
    // Walked and judged once, before anything is written; written through the folder judged.
    NamedWay place = project_file_place(chosen);
    // On a drive that folds names, the name chosen in other letters than a file standing there names
    // that file: some other project too, replaced only on the user's yes.
    if (!overwrite && place.missing.empty())
        if (other_entry_met_in(place.standing, chosen.filename().string())) {
            log_event(host_.log(), "project_file_not_replaced");
            throw ValueError(became + NOT_SAVED_OVER);
        }
    save();
    try {
        chosen = write_project_file(chosen, std::move(place), replace);
    } catch (const ValueError& fault) {
        if (became.empty()) throw;
        throw ValueError(became + fault.what());
    }
    set_project_file(chosen);
    Json reply = Json::object();
    reply["path"] = chosen.string();
    if (ending_replaced) reply["typedName"] = name;
    reply["savedAt"] = project_.updated_at;
    reply["projectName"] = project_.project_name;
    return reply;
}

Json ProjectState::on_project_new(const Json&) {
    host_.sessions().require_session();
    std::string before = snapshot();
    restoring_on_failure([&] {
        std::string device = project_.output.target_device;
        bool chosen = project_.output.target_chosen;
        // The sets imported stay the new project's, as after their import: the base is chosen
        // among them, and a set a sound is placed from is the one already held.
        std::vector<DonorRecord> imported = std::move(project_.donor_records);
        project_ = Project();
        project_.output.target_device = device;
        project_.output.target_chosen = chosen;
        project_.donor_records = std::move(imported);
        project_.ensure_target_set_lists();
        sets_.forget();
        sets_.rebuild();
        events_.project_replaced(ProjectReplaced::New);
        save();
    });
    commit_undo(std::move(before), "Started a new set");
    set_project_file(std::nullopt);
    log_event(host_.log(), "project_new");
    Json reply = Json::object();
    reply["projectName"] = project_.project_name;
    return reply;
}

Json ProjectState::on_plexa_project_file(const Json&) {
    host_.sessions().require_session();
    Json reply = Json::object();
    reply["path"] = project_file_ ? project_file_->string() : std::string();
    reply["name"] = project_file_ ? project_file_->filename().string() : std::string();
    reply["unsavedChanges"] = unsaved_;
    // What Undo and Redo would take back or make again, as their replies would name it; null
    // when there is nothing to.
    const auto next = [&](const auto& steps, const auto& labels) {
        if (steps.empty()) return Json();
        return Json(labels.empty() ? std::string() : labels.back().label.text_in(project_));
    };
    reply["nextUndo"] = next(undo_, undo_labels_);
    reply["nextRedo"] = next(redo_, redo_labels_);
    return reply;
}

Json ProjectState::on_plexa_undo(const Json& params) { return step_history(params, true); }

Json ProjectState::on_plexa_redo(const Json& params) { return step_history(params, false); }

Json ProjectState::step_history(const Json& params, bool back) {
    host_.sessions().require_session();
    Json report_params = target_set_list_param(params);  // refused before anything changes
    auto& from = back ? undo_ : redo_;
    auto& to = back ? redo_ : undo_;
    auto& from_labels = back ? undo_labels_ : redo_labels_;
    auto& to_labels = back ? redo_labels_ : undo_labels_;
    if (from.empty()) throw ValueError(back ? "Nothing to undo." : "Nothing to redo.");
    const PlanJudged judged_before = judge_plan(project_);
    UndoLabel step = restoring_on_failure([&] {
        OperationContext ctx = host_.operation_context();
        UndoLabel taken;
        if (!from_labels.empty()) {
            taken = std::move(from_labels.back());
            from_labels.pop_back();
        }
        const std::string unnamed = back ? "last Plexa change" : "Plexa change";
        std::string summary = (back ? "Undo: " : "Redo: ") + (taken.label.empty() ? unnamed : taken.label.text_in(project_));
        ctx.run(back ? "plexa_undo" : "plexa_redo", OpRefs{.summary = summary, .target_ref = "PROJECT"},
                [&](const std::string&) {
                    Json target = parse_json(*from.back());
                    to.push_back(std::make_shared<const std::string>(return_snapshot(target)));
                    to_labels.push_back(UndoLabel{taken.label, taken.place});
                    from.pop_back();
                    WayOfBuilding kept = way_of_building();
                    restore_project(std::move(target));
                    keep_way_of_building(kept);
                });
        return taken;
    });
    // The project's contents go back; the file the user works in, the one the title names and the
    // next Save writes, stays as Save As or Open last chose it.
    mark_unsaved();
    PlanJudged judged_now;
    Json payload = events_.judged_state_report(report_params, project_, judged_now);
    // The Set Lists it names by the numbers they have now.
    payload[back ? "undone" : "redone"] = step.label.text_in(project_);
    // A step that brings back a sound the export refuses says so, as a switch of mode does.
    Json refused = Json::array();
    for (const RefusalChange& sound : sounds_refused_now(judged_before, judged_now, project_))
        refused.push_back(Json::object({{"name", sound.name}, {"reason", sound.words}}));
    if (!refused.empty()) payload["refusedSounds"] = std::move(refused);
    // The set the change was about, whichever window made it; none for a change of the new set.
    if (!step.place.package_id.empty()) payload["packageId"] = step.place.package_id;
    if (!step.place.window.empty()) payload[back ? "undoneIn" : "redoneIn"] = step.place.to_json();
    return payload;
}

namespace {

// The chosen file's project. What is not a project file at all (a folder, a device, a pipe, an
// over-large file, one we may not read) is said as such, never as a raw system error. The words
// name no part of the path: the app names the file it chose beside them.
Project read_project_file(const fs::path& path) {
    auto refuse = [](const std::exception& fault) -> Project {
        throw ValueError("That file is not a Plexa Studio project: " + std::string(fault.what()));
    };
    try {
        return Project::from_dict(load_project_file(path));
    } catch (const FileRefusal& fault) {
        if (fault.reason() == FileRefusal::Reason::Folder)
            throw ValueError("That is a folder, not a project file. Choose the project's .psproj file.");
        throw;
    } catch (const FileError& fault) {
        // Nothing at the name (or a file where a folder of the way should be): told by the read itself.
        if (fault.error_number() == ENOENT || fault.error_number() == ENOTDIR)
            throw ValueError("The project file could not be found.");
        throw;
    } catch (const FilePermissionError&) {
        throw ValueError("Plexa Studio may not read that file. Copy it into your Documents folder, then open the copy.");
    } catch (const ValueError& fault) {
        return refuse(fault);
    } catch (const KeyError& fault) {
        return refuse(fault);
    } catch (const TypeError& fault) {
        return refuse(fault);
    } catch (const Json::exception&) {
        // The JSON library's words quote what it met: the project's own say what is wrong.
        throw ValueError("That file is not a Plexa Studio project: " + std::string(PROJECT_FILE_SHAPE_FAULT));
    }
}

bool package_recorded(Connection& conn, const std::string& package_id) {
    if (package_id.empty()) return false;
    Statement query(conn, "SELECT 1 FROM source_package WHERE id = ?");
    query.bind(1, package_id);
    return query.step();
}

}  // namespace

Json ProjectState::on_plexa_open(const Json& params) {
    host_.sessions().require_session();
    std::string text = strip_unicode(path_param(params, "path", CHOOSE_PROJECT_FILE));
    if (text.empty()) throw ValueError(std::string(CHOOSE_PROJECT_FILE));
    fs::path path(plain_path_text(text));
    Project opened = read_project_file(path);
    std::string file_name = path.filename().string();
    restoring_on_failure([&] {
        OperationContext ctx = host_.operation_context();
        OpRefs refs{.summary = "Opened project '" + opened.project_name + "' from " + file_name, .target_ref = "PROJECT"};
        ctx.run("plexa_open", refs, [&](const std::string&) {
            std::vector<DonorRecord> libraries = library_records();
            project_ = std::move(opened);
            keep_libraries(libraries);
            events_.project_replaced(ProjectReplaced::Opened);
            project_.ensure_target_set_lists();
            sets_.forget(false);
            for (DonorRecord& donor : project_.donor_records) {
                std::string package_id = provenance_package_id(donor);
                if (!package_recorded(host_.db().conn(), package_id)) {
                    package_id = record_donor_import(ctx, donor).package_id;
                    if (!donor.set_layout.is_object()) donor.set_layout = Json::object();
                    donor.set_layout["provenance_package_id"] = package_id;
                }
                sets_.enter(package_id, donor.id);
            }
            // A bank slot a project keeps by the label of the base's bank is kept by the keyboard's
            // bank, read in the base the project builds on; one that cannot be read there stays a
            // label, and is read as a label.
            if (!keep_chosen_banks_as_keyboard_banks(project_))
                log_event(host_.log(), "chosen_banks_kept_as_labels", Json::object());
            save();
        });
    });
    // The file opened starts a history of its own: undo keeps the file the title names, so a step
    // taken back from before the open would put the other project's contents into this file.
    undo_.clear();
    undo_labels_.clear();
    redo_.clear();
    redo_labels_.clear();
    // Saved back into the very file opened, whatever its ending: beside a backup copy "Gig.bak"
    // stands the newer "Gig.psproj", which the user did not open.
    const fs::path remembered = path;
    set_project_file(remembered);
    Json reply = Json::object();
    reply["path"] = path.string();
    reply["projectName"] = project_.project_name;
    reply["projectFile"] = remembered.string();
    reply["placements"] = placed_sound_count(project_);
    return reply;
}

void ProjectState::bind_handlers(Dispatcher& table) {
    table.bind("plexa.open", *this, &ProjectState::on_plexa_open);
    table.bind("plexa.project_file", *this, &ProjectState::on_plexa_project_file);
    table.bind("plexa.redo", *this, &ProjectState::on_plexa_redo);
    table.bind("plexa.save", *this, &ProjectState::on_plexa_save);
    table.bind("plexa.save_as", *this, &ProjectState::on_plexa_save_as);
    table.bind("plexa.undo", *this, &ProjectState::on_plexa_undo);
    table.bind("project.new", *this, &ProjectState::on_project_new);
}

}  // namespace quorvex
