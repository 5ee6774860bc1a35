#include "service/project_state.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "core/project_bundle.hpp"
#include "service/engine_host.hpp"
#include "service/params.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"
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
            if (!donor.set_layout.is_object()) continue;
            auto id = donor.set_layout.find("provenance_package_id");
            if (id == donor.set_layout.end() || !json_truthy(*id)) continue;
            _donors.insert_or_assign(json_str(*id), donor);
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

}  // namespace quorvex
