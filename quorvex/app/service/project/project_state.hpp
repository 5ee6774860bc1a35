// project_state: the working project, its undo history and the record of the user's project file.
//
// The engine keeps its working project sealed in project.psproj in the data folder and saves it
// after every change, so work survives a restart or a crash. It also remembers the user's own
// project file and whether the project holds changes not saved there (project_file.json). The
// requests that save, open and start projects and step through the undo history are served here.
// Every other service reaches the project through this class; the sets it holds are in
// LoadedSets.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/planning/plan_refusals.hpp"
#include "files/named/named_places.hpp"
#include "models/project_bundle.hpp"
#include "models/project_schema.hpp"
#include "security/operations.hpp"
#include "service/context/dispatcher.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/project/step_label.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class EngineError;
class HostContext;

inline constexpr const char* PROJECT_FILE = "project.psproj";
inline constexpr const char* LEGACY_PROJECT_FILE = "project.json";
inline constexpr const char* PROJECT_FILE_RECORD = "project_file.json";
// Appended to the name of a working project file that could not be read.
inline constexpr const char* CORRUPT_SUFFIX = ".corrupt";
// The most undo steps a commit keeps.
inline constexpr std::size_t UNDO_LIMIT = 50;
// The snapshot key under which a donor-set removal keeps the provenance rows it deleted.
inline constexpr const char* RESTORE_ROWS_KEY = "_restoreRemovedSetRows";
// The snapshot key under which a relocation keeps the stored paths it replaced:
// {"source_package": [{"id", "root_path"}], "source_file": [{"id", "full_path"}]}.
inline constexpr const char* RESTORE_PATHS_KEY = "_restoreRelocatedPaths";
// The snapshot key under which the redo of an undone removal names the package ids whose
// provenance rows it deletes again: ["<package id>", ...].
inline constexpr const char* REMOVE_ROWS_KEY = "_removeSetRowsAgain";

// The imported set a change was about and, when another window than the main one made it, that
// window: an undo or redo of that step names them, so the app can show what changed.
struct StepPlace {
    std::string package_id;
    std::string set_name;
    std::string window;  // "duplicates" (Duplicates & unused) or "editMySet"; empty: the main window

    Json to_json() const;
    static StepPlace from_json(const Json& node);
};

// One undo or redo step's label and the place of its change. Undo and redo change the project's
// contents only: the user's project file stays the one Save As or Open chose.
struct UndoLabel {
    StepLabel label;
    StepPlace place;
};

// The choices of how the new set is built, which undo and redo keep (a copy, not a view).
struct WayOfBuilding {
    std::string build_mode;
    std::string add_to_package_id;
    std::string sample_mode;
    std::string add_into_set_list;
    std::string add_into_own_name;
    std::string edit_set;
    std::string target_device;
    bool target_chosen = false;
};

enum class ProjectReplaced { New, Opened };

// The two calls that go from the project state up to the services above it (EngineHost).
class ProjectEvents {
public:
    // The state report that undo and redo answer with (plexa.state for those params).
    virtual Json state_report(const Json& params) = 0;
    // That report, and `judged` the plan of `project` judged where the report read the sets, so
    // the plan the report asks is the one judged, built once.
    virtual Json judged_state_report(const Json& params, const Project& project, PlanJudged& judged) {
        Json report = state_report(params);
        judged = judge_plan(project);
        return report;
    }
    // A new or opened project replaced the working one: services drop what they kept of it.
    virtual void project_replaced(ProjectReplaced why) = 0;
    // Undo or redo put a set's stored paths back at another folder: services forget what they
    // worked out for it at the folder it left.
    virtual void set_relocated(const std::string& /*package_id*/, const std::string& /*left_folder*/) {}

protected:
    ~ProjectEvents() = default;
};

class ProjectState {
public:
    // Loads the working project (unreadable files are set aside as ".corrupt") and the record of
    // the user's project file. Raises no events.
    ProjectState(HostContext& host, ProjectEvents& events);
    ProjectState(const ProjectState&) = delete;
    ProjectState& operator=(const ProjectState&) = delete;

    void bind_handlers(Dispatcher& table);
    Json on_plexa_save(const Json& params);
    Json on_plexa_save_as(const Json& params);
    Json on_project_new(const Json& params);
    Json on_plexa_project_file(const Json& params);
    Json on_plexa_undo(const Json& params);
    Json on_plexa_redo(const Json& params);
    Json on_plexa_open(const Json& params);

    Project& project() noexcept { return project_; }
    const Project& project() const noexcept { return project_; }
    LoadedSets& sets() noexcept { return sets_; }

    // Seals the project into project.psproj (temporary sibling, then rename). Faults pass through.
    void save();
    // save() with `commit` run between writing the temporary sibling and the rename: a failing
    // write or commit leaves project.psproj as it was. Only the rename can fail after `commit`.
    void save_around(const std::function<void()>& commit);
    // The project as one JSON text: the unit of the undo history.
    std::string snapshot();
    // Records `before` as the newest undo step (at most UNDO_LIMIT kept), empties redo, marks unsaved.
    void commit_undo(std::string before, StepLabel label = {}, StepPlace place = {});
    // One changing request, all or nothing. `change` runs inside the audited operation `action`
    // and is given its transaction id for the provenance rows it writes; it returns the label of
    // the undo step (absent: the request keeps no undo step). The project is saved inside the
    // operation (not when the change keeps no step and left the project as it was); once the
    // operation has committed, the undo step is recorded. When anything fails, the save and the
    // commit included, the project (in memory and on disk), its loaded sets, the history and the
    // database rows are as they were, and the fault passes on. Returns the operation's
    // transaction id.
    using AuditedChange = std::function<std::optional<StepLabel>(const std::string& transaction_id)>;
    // `place` names the set and window of a change made outside the main window.
    std::string audited_change(std::string_view action, const OpRefs& refs, const AuditedChange& change,
                               const StepPlace& place = {});
    // One audited request that leaves the project as it is (an edited copy saved elsewhere): it
    // runs inside the operation `action` with no copy of the project kept, compared or written,
    // which for a large project is most of what audited_change costs beside the work itself.
    std::string audited_action(std::string_view action, const OpRefs& refs, const OperationContext::Body& act);
    // Runs `change`; when it fails, the project (in memory and on disk), its loaded sets and the
    // history are put back as they were, and the fault passes on.
    template <class Change>
    decltype(auto) restoring_on_failure(Change&& change) {
        Kept kept = keep();
        try {
            return std::forward<Change>(change)();
        } catch (...) {
            put_back(std::move(kept));
            throw;
        }
    }
    // {"source_package", "source_file", "object_links"} rows of the packages, for undoing a removal.
    Json removed_set_rows(const std::vector<std::string>& package_ids);
    // Puts those rows back in one transaction (rows that exist again stay as they are).
    void restore_removed_set_rows(const Json& rows);
    // Deletes those packages' rows again as a removal does; answers the (id, root_path) rows gone.
    Json remove_set_rows(const Json& package_ids);
    // Writes back the stored paths a relocation replaced (the RESTORE_PATHS_KEY form).
    void restore_relocated_paths(const Json& paths);

    // ---- The way of building kept across undo and redo ----------------------------------------
    WayOfBuilding way_of_building() const;
    void keep_way_of_building(const WayOfBuilding& kept);
    void keep_keyboard(const std::string& device, bool chosen);
    void ensure_into_target_list();
    void give_back_own_list_name(std::int64_t index);

    // ---- The user's project file --------------------------------------------------------------
    fs::path project_path() const;  // project.psproj in the data folder
    const std::optional<fs::path>& project_file() const noexcept { return project_file_; }
    // The project's name as the user sees it: its file's, as the window's title shows it, else the
    // name it keeps. A package given no name of its own is named after it.
    std::string shown_name() const;
    bool unsaved() const noexcept { return unsaved_; }
    void set_project_file(std::optional<fs::path> path);
    void mark_unsaved();
    // Working project files set aside as ".corrupt" during start-up, for the app to be told.
    const std::vector<fs::path>& set_aside_projects() const noexcept { return set_aside_; }
    std::size_t undo_steps() const noexcept { return undo_.size(); }
    std::size_t redo_steps() const noexcept { return redo_.size(); }

    // The sentence for the user when writing the project file to `path` failed with `fault`.
    static std::string project_file_write_failure(const fs::path& path, const EngineError& fault);

private:
    struct Kept {
        std::string project;
        std::vector<std::shared_ptr<const std::string>> undo;
        std::vector<std::shared_ptr<const std::string>> redo;
        std::vector<UndoLabel> undo_labels;
        std::vector<UndoLabel> redo_labels;
        // The working file as it was (device, inode, size, change time); none when it could not
        // be looked at. A file the failed change never replaced is left as it is.
        std::optional<std::array<std::int64_t, 5>> file;
    };
    Kept keep();
    void put_back(Kept kept);

    fs::path legacy_project_path() const;
    Project load_project();
    void load_project_file_record();
    void write_project_file_record();
    // True when an identity block changed.
    bool refresh_identities(Project& document);
    // The folder a project file at `path` goes in, walked once and held (what is missing below it
    // made only by the write), refused when it lies inside a set, a package or the data folder.
    NamedWay project_file_place(const fs::path& path);
    // Logs a project file's write failure and throws it in the user's words.
    [[noreturn]] void project_file_failed(const fs::path& path, const EngineError& fault);
    // Where the file went: the folder the path led to, its links resolved; written through `place`
    // (project_file_place of `path`). `replace` false: a file standing at the name stays as it is,
    // and the save is refused in a sentence naming it.
    fs::path write_project_file(const fs::path& path, NamedWay place, bool replace = true);
    // The working project sealed as a project file holds it; the text and the deflated parts of
    // the sets' records that did not change since the last time are reused.
    Bytes sealed_project();
    // The rows that `paths` (the RESTORE_PATHS_KEY form) names, with the paths the store holds now.
    Json stored_paths(const Json& paths);
    // The step that leads back from the snapshot `target` to the project as it is now.
    std::string return_snapshot(const Json& target);
    void restore_project(Json document);
    // Undo (`back`) or redo: one step along the history, the other way's stack given its way back.
    Json step_history(const Json& params, bool back);
    // Copies of the project's My Samples records, and those records of a project that replaced
    // the working one put back as they were (or described from the folder): undo, redo and open
    // never take a library's files from a snapshot.
    std::vector<DonorRecord> library_records() const;
    void keep_libraries(const std::vector<DonorRecord>& current);

    HostContext& host_;
    ProjectEvents& events_;
    Project project_;
    LoadedSets sets_;
    // Project snapshots (JSON text), newest last; shared, so that keeping the history before a
    // change copies no snapshot.
    std::vector<std::shared_ptr<const std::string>> undo_;
    std::vector<std::shared_ptr<const std::string>> redo_;
    std::vector<UndoLabel> undo_labels_;  // in step with undo_
    std::vector<UndoLabel> redo_labels_;
    std::optional<fs::path> project_file_;  // the user's own project file
    bool unsaved_ = false;                  // changes not saved into the user's file
    std::vector<fs::path> set_aside_;
    ProjectTextMemo text_memo_;
    DeflateMemo deflate_memo_;
};

}  // namespace quorvex
