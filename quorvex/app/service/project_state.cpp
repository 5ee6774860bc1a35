#include "service/project_state.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "core/project_bundle.hpp"
#include "parsers/ksf_header_input.hpp"
#include "persistence/origin_store.hpp"
#include "service/engine_host.hpp"
#include "service/params.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
#include "utils/json_values.hpp"
#include "utils/path_tools.hpp"
#include "utils/py_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// Stat says the path names nothing (a missing file or a missing folder on the way).
bool is_absent(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

// The project of one working file, or absent when its content does not read as a project.
// File-system faults pass through: a file that exists but cannot be read stops the start.
struct LoadedCandidate {
    std::optional<Project> project;
    const char* fault_type = nullptr;
};

LoadedCandidate read_candidate(const fs::path& path) {
    Bytes bytes = read_file_bytes(path);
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

bool has_placed_sound(const Project& project) {
    for (const PatchSelection& patch : project.patches)
        if (patch.selected && !patch.target_slot.empty()) return true;
    return false;
}

}  // namespace

fs::path EngineHost::_project_path() const { return data_dir_ / PROJECT_FILE; }

fs::path EngineHost::_legacy_project_path() const { return data_dir_ / LEGACY_PROJECT_FILE; }

Project EngineHost::_load_project() {
    std::vector<fs::path> candidates = {_project_path()};
    if (!is_absent(_legacy_project_path())) candidates.push_back(_legacy_project_path());
    for (const fs::path& candidate : candidates) {
        if (is_absent(candidate)) continue;
        LoadedCandidate loaded = read_candidate(candidate);
        if (!loaded.project) {
            fs::path aside = candidate;
            aside += CORRUPT_SUFFIX;
            if (::rename(candidate.c_str(), aside.c_str()) != 0) throw_os_error(errno, candidate.string());
            _set_aside_projects.push_back(aside);
            Json fields = Json::object();
            fields["path"] = aside.string();
            fields["error"] = loaded.fault_type;
            log_event(*log_, "project_set_aside", fields);
            continue;
        }
        Project& loaded_project = *loaded.project;
        for (const DonorRecord& donor : loaded_project.donor_records) {
            std::string package_id = provenance_package_id(donor);
            if (!package_id.empty()) _donors.insert_or_assign(package_id, donor.id);
        }
        _refresh_identities(loaded_project);
        if (candidate == _legacy_project_path()) {
            project = std::move(loaded_project);
            _save_project();
            std::error_code ignored;
            fs::remove(candidate, ignored);
            return project;
        }
        return std::move(loaded_project);
    }
    Project fresh;
    fresh.ensure_target_set_lists();
    return fresh;
}

void EngineHost::_save_project() {
    _refresh_identities(project);
    write_file_atomic(_project_path(), seal_project_text(project.to_json_text()));
}

void EngineHost::_load_project_file_record() {
    // The project in memory is not the one the record speaks of after a set-aside: unlink the
    // user's file so that no later save writes the stand-in project over the user's work.
    if (!_set_aside_projects.empty()) {
        _set_project_file(std::nullopt);
        return;
    }
    std::optional<Json> record;
    try {
        std::string text = read_file_text(data_dir_ / _PROJECT_FILE_RECORD);
        if (utf8_valid(text)) record = parse_json(text);
    } catch (const FileError&) {
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {
    }
    if (!record || !record->is_object()) {
        _project_file.reset();
        _unsaved = has_placed_sound(project);
        return;
    }
    _project_file.reset();
    if (const Json& path = optional_param(*record, "path"); json_truthy(path)) {
        std::string text = strip_unicode(json_str(path));
        if (!text.empty()) _project_file = fs::path(text);
    }
    _unsaved = json_truthy(optional_param(*record, "unsaved"));
}

void EngineHost::_write_project_file_record() {
    Json record = Json::object();
    record["path"] = _project_file ? _project_file->string() : std::string();
    record["unsaved"] = _unsaved;
    try {
        write_file_atomic(data_dir_ / _PROJECT_FILE_RECORD, std::string_view(dump_json(record)));
    } catch (const FileError& fault) {
        log_event(*log_, "project_file_record_warn", Json::object({{"error", fault.type_name()}}));
    } catch (const FilePermissionError& fault) {
        log_event(*log_, "project_file_record_warn", Json::object({{"error", fault.type_name()}}));
    }
}

void EngineHost::_set_project_file(std::optional<fs::path> path) {
    _project_file = std::move(path);
    _unsaved = false;
    _write_project_file_record();
}

void EngineHost::_mark_unsaved() {
    if (_unsaved) return;
    _unsaved = true;
    _write_project_file_record();
}

void EngineHost::_refresh_identities(Project& document) {
    // Object fingerprints are re-derived only for projects with edit recipes or identity maps, by
    // the stable object id service; this engine does not derive them yet, so there is nothing to
    // refresh.
    (void)document;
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
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return folder;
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

std::string request_text(const Json& params, std::string_view key) {
    const Json& value = optional_param(params, key);
    return json_truthy(value) ? strip_unicode(json_str(value)) : std::string();
}

Json target_set_list_param(const Json& params) {
    const Json& value = optional_param(params, "targetSetList");
    Json state_params = Json::object();
    state_params["targetSetList"] = value.is_null() ? Json("000") : value;
    return state_params;
}

std::int64_t placed_sounds(const Project& project) {
    std::int64_t count = 0;
    for (const PatchSelection& patch : project.patches)
        if (patch.selected && !patch.target_slot.empty()) ++count;
    return count;
}

}  // namespace

std::string EngineHost::_project_file_write_failure(const fs::path& path, const EngineError& fault) {
    std::optional<fs::path> blocking = blocking_item(path);
    int error = error_number_of(fault);
    if (blocking || error == EEXIST || error == ENOTDIR) {
        std::string name = (blocking ? *blocking : path.parent_path()).filename().string();
        return "\u201C" + name +
               "\u201D is a file, not a folder, so the project cannot be saved in it. Choose a folder, then save again.";
    }
    if (dynamic_cast<const PermissionError*>(&fault) || error == EACCES || error == EPERM)
        return "Plexa Studio may not write in this folder. Choose another folder, such as Documents, then save again.";
    return "The project file could not be written there. Check that the drive is connected and has free space, then "
           "save again.";
}

void EngineHost::_write_project_file(const fs::path& path) {
    _refresh_identities(project);
    auto failed = [&](const EngineError& fault) {
        log_event(*log_, "project_file_write_failed", Json::object({{"error", fault.type_name()}}));
        throw ValueError(_project_file_write_failure(path, fault));
    };
    try {
        std::error_code error;
        fs::path folder = path.parent_path();
        if (!folder.empty()) {
            fs::create_directories(folder, error);
            if (error) throw_os_error(error, folder.string());
        }
        // A unique temporary sibling: a file of the user's that happens to be named "<stem>.tmp"
        // is never overwritten.
        write_file_atomic(path, seal_project_text(project.to_json_text()));
    } catch (const FileError& fault) {
        failed(fault);
    } catch (const FilePermissionError& fault) {
        failed(fault);
    }
}

// ---- Undo and redo --------------------------------------------------------------------------------

std::string EngineHost::_snapshot() { return project.to_json_text(); }

void EngineHost::_commit_undo(std::string before, std::string label) {
    _undo.push_back(std::move(before));
    _undo_labels.push_back(UndoLabel{std::move(label), _project_file});
    if (_undo.size() > _UNDO_LIMIT) _undo.erase(_undo.begin(), _undo.end() - _UNDO_LIMIT);
    if (_undo_labels.size() > _UNDO_LIMIT) _undo_labels.erase(_undo_labels.begin(), _undo_labels.end() - _UNDO_LIMIT);
    _redo.clear();
    _redo_labels.clear();
    _mark_unsaved();
}

void EngineHost::_restore_project(const std::string& snapshot) {
    Json document = parse_json(snapshot);
    if (auto rows = document.find(_RESTORE_ROWS); rows != document.end()) {
        Json kept = std::move(*rows);
        document.erase(_RESTORE_ROWS);
        if (json_truthy(kept)) _restore_removed_set_rows(kept);
    }
    project = Project::from_dict(document);
    _rebuild_loaded_sets();
    _save_project();
}

namespace {

std::string placeholders(std::size_t count) {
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
    if (!plain) throw ValueError("not a column name: " + py_repr(name));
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

Json EngineHost::_removed_set_rows(const std::vector<std::string>& package_ids) {
    Json rows = Json::object();
    rows["source_package"] = Json::array();
    rows["source_file"] = Json::array();
    rows["object_links"] = Json::array();
    if (package_ids.empty()) return rows;
    std::string marks = placeholders(package_ids.size());
    Connection& conn = db_->conn();
    rows["source_package"] = query_rows(conn, "SELECT * FROM source_package WHERE id IN (" + marks + ")", package_ids);
    rows["source_file"] = query_rows(conn, "SELECT * FROM source_file WHERE package_id IN (" + marks + ")", package_ids);
    rows["object_links"] = query_rows(conn,
                                      "SELECT id, source_file_id FROM object WHERE source_file_id IN\n"
                                      "                (SELECT id FROM source_file WHERE package_id IN (" +
                                          marks + "))",
                                      package_ids);
    return rows;
}

void EngineHost::_restore_removed_set_rows(const Json& rows) {
    Connection& conn = db_->conn();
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

// ---- Requests -------------------------------------------------------------------------------------

namespace {

// What a failing request puts back: the project, its loaded sets and the history.
struct HostState {
    std::string project;
    std::vector<std::string> undo;
    std::vector<std::string> redo;
    std::vector<UndoLabel> undo_labels;
    std::vector<UndoLabel> redo_labels;
};

}  // namespace

// Runs `change`; when it fails, the host gets its project (in memory and on disk) and its history
// back, and the fault passes on.
template <typename Change>
static auto restoring_on_failure(EngineHost& host, Logger& log, Change&& change) -> decltype(change()) {
    HostState kept{host._snapshot(), host._undo, host._redo, host._undo_labels, host._redo_labels};
    try {
        return change();
    } catch (const std::exception& fault) {
        host.project = Project::from_dict(parse_json(kept.project));
        host._rebuild_loaded_sets();
        host._undo = std::move(kept.undo);
        host._redo = std::move(kept.redo);
        host._undo_labels = std::move(kept.undo_labels);
        host._redo_labels = std::move(kept.redo_labels);
        try {
            host._save_project();
        } catch (const std::exception& save_fault) {
            // The fault the caller waits for is the first one; this one is only logged.
            const auto* engine_fault = dynamic_cast<const EngineError*>(&save_fault);
            log_event(log, "project_restore_warn",
                      Json::object({{"error", engine_fault ? engine_fault->type_name() : "RuntimeError"}}));
        }
        throw;
    }
}

Json EngineHost::m_plexa_save(const Json&) {
    _require_session();
    _save_project();
    if (_project_file) {
        fs::path file = *_project_file;
        _write_project_file(file);
        _set_project_file(file);
    }
    Json reply = Json::object();
    reply["path"] = (_project_file ? *_project_file : _project_path()).string();
    reply["projectFile"] = _project_file ? _project_file->string() : std::string();
    reply["workingPath"] = _project_path().string();
    reply["savedAt"] = project.updated_at;
    return reply;
}

Json EngineHost::m_plexa_save_as(const Json& params) {
    _require_session();
    std::string text = request_text(params, "path");
    if (text.empty()) throw ValueError("Choose where to save the project.");
    fs::path chosen(text);
    std::string name = chosen.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw ValueError("Choose a file name for the project, not only a folder.");
    chosen = with_project_extension(chosen);
    _save_project();
    _write_project_file(chosen);
    _set_project_file(chosen);
    Json reply = Json::object();
    reply["path"] = chosen.string();
    reply["savedAt"] = project.updated_at;
    reply["projectName"] = project.project_name;
    return reply;
}

Json EngineHost::m_project_new(const Json&) {
    _require_session();
    std::string before = _snapshot();
    restoring_on_failure(*this, *log_, [&] {
        std::string device = project.output.target_device;
        bool chosen = project.output.target_chosen;
        project = Project();
        project.output.target_device = device;
        project.output.target_chosen = chosen;
        project.ensure_target_set_lists();
        _donors.clear();
        _inventories.clear();
        _donor_platform_cache.clear();
        _drop_kept_states();
        _save_project();
    });
    _commit_undo(std::move(before), "Started a new set");
    _set_project_file(std::nullopt);
    log_event(*log_, "project_new");
    Json reply = Json::object();
    reply["projectName"] = project.project_name;
    return reply;
}

Json EngineHost::m_plexa_project_file(const Json&) {
    _require_session();
    Json reply = Json::object();
    reply["path"] = _project_file ? _project_file->string() : std::string();
    reply["name"] = _project_file ? _project_file->filename().string() : std::string();
    reply["unsavedChanges"] = _unsaved;
    return reply;
}

Json EngineHost::m_plexa_undo(const Json& params) {
    _require_session();
    if (_undo.empty()) throw ValueError("Nothing to undo.");
    UndoLabel step = restoring_on_failure(*this, *log_, [&] {
        OperationContext ctx = operation_context();
        UndoLabel taken{"", _project_file};
        if (!_undo_labels.empty()) {
            taken = std::move(_undo_labels.back());
            _undo_labels.pop_back();
        }
        std::string summary = "Undo: " + (taken.label.empty() ? std::string("last Plexa change") : taken.label);
        ctx.run("plexa_undo", OpRefs{.summary = summary, .target_ref = "PROJECT"}, [&](const std::string&) {
            _redo.push_back(_snapshot());
            _redo_labels.push_back(UndoLabel{taken.label, _project_file});
            std::string snapshot = std::move(_undo.back());
            _undo.pop_back();
            WayOfBuilding kept = _way_of_building();
            _restore_project(snapshot);
            _keep_way_of_building(kept);
            if (snapshot.find(_RESTORE_ROWS) != std::string::npos) {
                _redo.pop_back();
                _redo_labels.pop_back();
            }
        });
        return taken;
    });
    _set_project_file(step.project_file);
    _mark_unsaved();
    Json payload = m_plexa_state(target_set_list_param(params));
    payload["undone"] = step.label;
    return payload;
}

Json EngineHost::m_plexa_redo(const Json& params) {
    _require_session();
    if (_redo.empty()) throw ValueError("Nothing to redo.");
    UndoLabel step = restoring_on_failure(*this, *log_, [&] {
        OperationContext ctx = operation_context();
        UndoLabel taken{"", _project_file};
        if (!_redo_labels.empty()) {
            taken = std::move(_redo_labels.back());
            _redo_labels.pop_back();
        }
        std::string summary = "Redo: " + (taken.label.empty() ? std::string("Plexa change") : taken.label);
        ctx.run("plexa_redo", OpRefs{.summary = summary, .target_ref = "PROJECT"}, [&](const std::string&) {
            _undo.push_back(_snapshot());
            _undo_labels.push_back(UndoLabel{taken.label, _project_file});
            WayOfBuilding kept = _way_of_building();
            std::string snapshot = std::move(_redo.back());
            _redo.pop_back();
            _restore_project(snapshot);
            _keep_way_of_building(kept);
        });
        return taken;
    });
    _set_project_file(step.project_file);
    _mark_unsaved();
    Json payload = m_plexa_state(target_set_list_param(params));
    payload["redone"] = step.label;
    return payload;
}

namespace {

Project read_project_file(const fs::path& path) {
    Bytes bytes = read_file_bytes(path);
    auto refuse = [](const std::exception& fault) -> Project {
        throw ValueError("That file is not a Plexa Studio project: " + std::string(fault.what()));
    };
    try {
        return Project::from_dict(load_project_payload(bytes));
    } catch (const ValueError& fault) {
        return refuse(fault);
    } catch (const KeyError& fault) {
        return refuse(fault);
    } catch (const TypeError& fault) {
        return refuse(fault);
    } catch (const Json::exception& fault) {
        return refuse(fault);
    }
}

bool package_recorded(Connection& conn, const std::string& package_id) {
    if (package_id.empty()) return false;
    Statement query(conn, "SELECT 1 FROM source_package WHERE id = ?");
    query.bind(1, package_id);
    return query.step();
}

}  // namespace

Json EngineHost::m_plexa_open(const Json& params) {
    _require_session();
    std::string text = request_text(params, "path");
    if (text.empty()) throw ValueError("Choose a project file to open.");
    fs::path path(plain_path_text(text));
    if (!path_exists(path)) throw ValueError("Project file not found: " + path.string());
    Project opened = read_project_file(path);
    std::string file_name = path.filename().string();
    std::string before = _snapshot();
    restoring_on_failure(*this, *log_, [&] {
        OperationContext ctx = operation_context();
        OpRefs refs{.summary = "Opened project '" + opened.project_name + "' from " + file_name, .target_ref = "PROJECT"};
        ctx.run("plexa_open", refs, [&](const std::string&) {
            project = std::move(opened);
            _drop_kept_states();
            project.ensure_target_set_lists();
            _donors.clear();
            for (DonorRecord& donor : project.donor_records) {
                std::string package_id = provenance_package_id(donor);
                if (!package_recorded(db_->conn(), package_id)) {
                    package_id = record_donor_import(ctx, donor).package_id;
                    if (!donor.set_layout.is_object()) donor.set_layout = Json::object();
                    donor.set_layout["provenance_package_id"] = package_id;
                }
                _donors.insert_or_assign(package_id, donor.id);
            }
            _save_project();
        });
    });
    _resample_set_files();
    _commit_undo(std::move(before), "Opened " + file_name);
    fs::path remembered = path;
    if (lower_unicode(name_suffix(file_name)) != PROJECT_EXTENSION) remembered.replace_extension(PROJECT_EXTENSION);
    _set_project_file(remembered);
    Json reply = Json::object();
    reply["path"] = path.string();
    reply["projectName"] = project.project_name;
    reply["projectFile"] = remembered.string();
    reply["placements"] = placed_sounds(project);
    return reply;
}

void register_project_state_handlers(EngineHost& host) {
    Dispatcher& table = host.dispatcher();
    // clang-format off
    table.add("plexa.open", [&host](const Json& p) { return host.m_plexa_open(p); });
    table.add("plexa.project_file", [&host](const Json& p) { return host.m_plexa_project_file(p); });
    table.add("plexa.redo", [&host](const Json& p) { return host.m_plexa_redo(p); });
    table.add("plexa.save", [&host](const Json& p) { return host.m_plexa_save(p); });
    table.add("plexa.save_as", [&host](const Json& p) { return host.m_plexa_save_as(p); });
    table.add("plexa.undo", [&host](const Json& p) { return host.m_plexa_undo(p); });
    table.add("project.new", [&host](const Json& p) { return host.m_project_new(p); });
    // clang-format on
}

}  // namespace quorvex
