// engine_host: the engine process's one service object and its request loop.
//
// EngineHost holds what the engine keeps between requests: the data and progress folders, the
// provenance database with the audit log and user store on its connection, the engine log, the
// signed-in session, the working project with its undo history, and the caches of the services.
// serve() reads one JSON request a line from standard input and writes one reply line to standard
// output; handle_line() turns a line into a reply and is the one place where faults become error
// replies. Handlers live in the subsystems' own files
// and are registered in handlers.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/project_schema.hpp"
#include "security/auth.hpp"
#include "service/dispatcher.hpp"
#include "service/progress_files.hpp"
#include "services/operations.hpp"
#include "utils/json_logging.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

namespace fs = std::filesystem;

class AuditLog;
class OriginStore;
struct PcgInventory;
class SampleBrowsing;
struct FullSaveSet;
struct DonorCompleteness;

// The name a fault is reported under ("ValueError", "FileNotFoundError", "RuntimeError", ...).
const char* fault_type_name(const std::exception& fault);
// The trace text logged for a fault met while serving `method`.
std::string fault_trace_text(const std::exception& fault, std::string_view method);
// The last `limit` characters of a trace (the whole trace when shorter).
std::string trace_tail(const std::string& trace, std::size_t limit = 1500);

// An import step's progress report: phase, percent (0..100, may carry a fraction), detail.
using ImportProgress = std::function<void(const std::string& phase, double percent, const std::string& detail)>;

// What a tidy, edit or check request works on: the set's current package id, its donor record,
// its main .PCG and its Set List companion ("" when none), as absolute paths with links resolved.
struct TidySources {
    std::string package_id;
    DonorRecord* donor = nullptr;
    std::string main_pcg;
    std::string companion_pcg;
};

// Longest request line the loop accepts; a longer one is refused without being kept in memory.
inline constexpr std::size_t MAX_REQUEST_LINE_BYTES = 16u << 20;

// Files of the data folder.
inline constexpr const char* DATABASE_FILE = "project.brndb";
inline constexpr const char* AUDIT_HEAD_FILE = "audit.head";
inline constexpr const char* DEV_AUTOLOGIN_FLAG_FILE = "dev_autologin.flag";

// `$XDG_DATA_HOME/Plexa Studio`, else `~/.local/share/Plexa Studio`. Creates nothing.
fs::path default_data_dir();

// Short version text of the engine's runtime (the compiler that built it).
std::string runtime_version();

// The file state a kept .PCG inventory was read from.
struct InventoryStamp {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const InventoryStamp&) const = default;
};

// One undo or redo step's label and the user's project file as it was when the step was taken.
struct UndoLabel {
    std::string label;
    std::optional<fs::path> project_file;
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

// The most undo steps a commit keeps.
inline constexpr std::size_t _UNDO_LIMIT = 50;
// The snapshot key under which a donor-set removal keeps the provenance rows it deleted.
inline constexpr const char* _RESTORE_ROWS = "_restoreRemovedSetRows";

// Settings only tests pass; the engine program builds its host with the defaults.
struct EngineHostTestHooks {
    AuthStoreOptions auth;  // clock and password-hash work of the user store
};

class EngineHost {
public:
    // data_dir absent or empty selects default_data_dir(); the folder is created, the provenance
    // database, audit log and user store opened, the engine log set up, the start and the shipped
    // data check logged, and the working project loaded. Faults end construction.
    explicit EngineHost(std::optional<fs::path> data_dir, std::optional<fs::path> progress_dir = std::nullopt,
                        EngineHostTestHooks hooks = {});
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Serves requests from `in_fd` to `out_fd` until input ends. Throws when reading or writing
    // fails (after the finishing step has run).
    void serve(int in_fd = 0, int out_fd = 1);

    // One stripped, non-blank request line in, the reply's JSON text (no line end) out.
    std::string handle_line(std::string_view line);

    // Calls the handler of `method`; ValueError "unknown method '...'" when none serves it.
    Json dispatch(std::string_view method, const Json& params);

    // Work to run once when the request loop ends (sample-preview clean-up and the like).
    void add_finishing_step(std::function<void()> step) { finishing_steps_.push_back(std::move(step)); }

    // Releases the kept states, the database and the log. The host serves nothing afterwards.
    void close();

    const fs::path& data_dir() const noexcept { return data_dir_; }
    const std::optional<fs::path>& progress_dir() const noexcept { return progress_dir_; }
    Logger& log() noexcept { return *log_; }
    Dispatcher& dispatcher() noexcept { return dispatcher_; }
    OriginStore& db() noexcept { return *db_; }
    AuditLog& audit() noexcept { return *audit_; }
    AuthStore& auth() noexcept { return *auth_; }

    // ---- Sign-in and access guards -------------------------------------------------------------
    // AuthError "Not signed in." without a valid session (an expired one is forgotten); else the
    // request counts as the session's activity. The owner session is exempt from the idle time-out.
    void _require_session();
    // _require_session, then PermissionError "administrator role required" unless the role is
    // exactly "administrator".
    void _require_admin();
    // False in a release build; otherwise whether dev_autologin.flag exists in the data folder
    // (looked up afresh on every call).
    bool _developer_machine() const;
    // A new operation context of the current session, for one audited change.
    OperationContext operation_context();

    // ---- Progress files ------------------------------------------------------------------------
    // The file's path in the progress folder; absent when there is none.
    std::optional<fs::path> _progress_path(std::string_view name) const;
    // Writes the donor import record (file-system faults dropped).
    void _write_import_progress(MonotonicTime started, const std::string& phase, double percent,
                                const std::string& detail = "");

    // ---- Working project (project_state.cpp) ---------------------------------------------------
    fs::path _project_path() const;         // project.psproj in the data folder
    fs::path _legacy_project_path() const;  // project.json in the data folder
    // The working project from disk; unreadable files are set aside as ".corrupt" (listed in
    // _set_aside_projects) and a new project is returned when nothing loads.
    Project _load_project();
    // Seals `project` into project.psproj (temporary sibling, then rename). Faults pass through.
    void _save_project();
    // Sets _project_file and _unsaved from project_file.json. After a set-aside it unlinks the
    // user's project file instead, so the new empty project can never be saved over it.
    void _load_project_file_record();
    // Writes project_file.json; file-system faults are logged as project_file_record_warn.
    void _write_project_file_record();
    void _set_project_file(std::optional<fs::path> path);
    void _mark_unsaved();
    // Re-derives stale object fingerprints of the imported sets' libraries; never fails.
    void _refresh_identities(Project& document);

    // Forgets the tidy service's kept states, the Init-object memo and the settled resolutions.
    void _drop_kept_states();

    // ---- The user's project file, undo and redo, opening (project_state.cpp) -------------------
    // Seals the project into the user's file through "<stem>.tmp" beside it; ValueError with a
    // sentence for the user when the file system refuses (the temporary file is removed).
    void _write_project_file(const fs::path& path);
    // That sentence for a path and the file-system fault of the write.
    static std::string _project_file_write_failure(const fs::path& path, const EngineError& fault);
    // The project as one JSON text: the unit of the undo history.
    std::string _snapshot();
    // Records `before` as the newest undo step (at most _UNDO_LIMIT kept), empties redo, marks unsaved.
    void _commit_undo(std::string before, std::string label = "");
    // Makes the snapshot's project the working project (writing back removed-set rows first),
    // rebuilds the loaded-set cache and saves.
    void _restore_project(const std::string& snapshot);
    // {"source_package", "source_file", "object_links"} rows of the packages, for undoing a removal.
    Json _removed_set_rows(const std::vector<std::string>& package_ids);
    // Writes such rows back in one transaction (rows still there stay unchanged).
    void _restore_removed_set_rows(const Json& rows);

    Json m_plexa_save(const Json& params);
    Json m_plexa_save_as(const Json& params);
    Json m_project_new(const Json& params);
    Json m_plexa_project_file(const Json& params);
    Json m_plexa_undo(const Json& params);
    Json m_plexa_redo(const Json& params);
    Json m_plexa_open(const Json& params);

    // ---- Donor set access (donor_access.cpp) ---------------------------------------------------
    // The project's donor record that the loaded-set cache holds under the package id; null when
    // none (or when the project no longer holds that record).
    DonorRecord* _loaded_donor(std::string_view package_id);
    // Refills the loaded-set cache from the project's donor sets that carry a package id.
    void _rebuild_loaded_sets();
    // The .PCG's inventory, read again only when the file's size or modification time changed.
    std::shared_ptr<const PcgInventory> _inventory(const std::string& pcg_path);
    // The imported set of a package: from the cache, else scanned from its recorded folder and
    // entered into the project (a set of the same folder is replaced, keeping its id) and saved.
    // ValueError "Unknown set.", the missing-folder refusal or the scanner's errors.
    DonorRecord& _get_donor(const std::string& package_id);
    // ValueError "The set '<name>' has no .PCG file." when the set has none.
    std::string _primary_pcg(const DonorRecord& donor);
    std::string _setlist_pcg(const DonorRecord& donor);
    static std::optional<std::string> _userbank_uuid(const DonorRecord& donor);

    // ---- Way of building kept across changes (way_of_building.cpp) -----------------------------
    WayOfBuilding _way_of_building() const;
    void _keep_way_of_building(const WayOfBuilding& kept);
    void _keep_keyboard(const std::string& device, bool chosen);
    void _ensure_into_target_list();
    void _give_back_own_list_name(std::int64_t index);

    // ---- Names and places of placed sounds (placed_sounds.cpp) ---------------------------------
    static std::string _sound_name(const PatchSelection& patch);
    // `bank_names` absent: fetched when the place needs it.
    std::string _sound_where(const PatchSelection& patch,
                             const std::optional<std::map<std::string, std::string>>& bank_names = std::nullopt);
    std::map<std::string, std::string> _bank_names();
    // Rows {"name", "where", "bankOnly", "setList", extras...}: Set List placements by list and
    // slot, then the bank-only ones. ValueError when `extras` is given and lacks a map for a sound.
    Json _describe_sounds(const std::vector<const PatchSelection*>& patches, const Json& extras = Json());
    // Sets "where" on each record (by its "patchId") and returns the same list.
    Json& _with_where(Json& sounds);

    // ---- Set state and the target keyboard (set_state.cpp) -------------------------------------
    // The new set's state seen from one target Set List ("targetSetList", default "000").
    Json m_plexa_state(const Json& params);
    // Makes each twin-copy set use the copy for the keyboard's platform; the number of placed
    // sounds moved. Changes the project in memory only.
    std::int64_t _follow_twin_copies(const std::string& device);
    // The target keyboard record of the state report and the set listing.
    Json _device_payload() const;
    // "duderu" or "nautilus" for a set whose .PCG files are all of one keyboard; none otherwise.
    std::optional<std::string> _set_family(const DonorRecord* donor);
    // The keyboard question due after an import, or none once a keyboard was chosen.
    std::optional<Json> _keyboard_question(const Json& result);

    // ---- Sets kept across re-imports (set_sources.cpp) -----------------------------------------
    // The package id and every id the re-import map links to it, directly or in a chain.
    std::set<std::string> _same_set_ids(const std::string& package_id) const;
    // The id itself when loaded, else the first loaded id of the same set in text order, else "".
    std::string _loaded_same_set(const std::string& package_id);
    // Refreshes the recorded identities of the donor sets' .PCG and .KSC files; never fails.
    void _resample_set_files(bool only_changed = true);
    bool _is_current_package(const std::string& package_id);
    // The current package id of the same set (trimmed); the id itself when it is current, empty
    // or never replaced.
    std::string _current_package(const Json& value);
    // ValueError "Choose a set first." for an id that resolves to nothing.
    TidySources _tidy_sources(const Json& package_id);
    // Whether the package's main .PCG and companion still have the digests the recipe recorded.
    bool _recipe_matches_files(const Json& recipe, const std::string& package_id);
    // Carries the recipes, identities, Edit my set choice and add-to base of the records a
    // re-import replaced over to the new package id; true when changes had to be left behind.
    bool _keep_changes_of_reimported(const std::vector<DonorRecord>& replaced, const std::string& package_id);

    // ---- Donor import (donor_import_road.cpp) --------------------------------------------------
    Json m_donor_import(const Json& params);
    // A chosen .PCG: the Save All copy import when it is one of several sets in its folder, else
    // the folder import of its folder.
    Json _import_pcg(const fs::path& pcg, const Json& params);
    // A chosen folder: the set beside a sample folder, one set, several sets, or a refusal.
    Json _import_folder(const fs::path& root, const Json& params);
    // The note on copies of several sets (none when no set was copied).
    static std::vector<std::string> _copied_sets_note(const std::vector<Json>& results);
    // Copies one set of a Save All folder into the data folder and imports the copy.
    Json _import_full_save(const FullSaveSet& found, const Json& params, const ImportProgress& progress,
                           bool final = true, bool noted = true);
    // Scans, checks, records and saves one set folder; the per-set result.
    Json _import_one_set(const fs::path& root, const Json& params, const ImportProgress& progress, bool final = true,
                         const std::optional<std::string>& origin = std::nullopt);
    // The notes about one imported set, in their order; never fails (a fault is logged).
    std::vector<std::string> _one_set_notes(const DonorRecord& record, const fs::path& root,
                                            const std::string& primary, const DonorCompleteness& completeness,
                                            const std::map<std::string, std::string>& twins);
    std::vector<std::string> _empty_pages_notes(const DonorRecord& donor, const std::string& pcg);
    static std::int64_t _set_lists_without_sounds(const fs::path& pcg);

    // ---- Donor library listing (donor_library.cpp) ---------------------------------------------
    Json m_donor_list(const Json& params);
    Json m_donor_files(const Json& params);
    std::string _donor_platform(const std::string& package_id, const std::string& folder);
    std::vector<std::string> _several_sets(const std::string& folder);
    std::string _incomplete_note(const std::string& package_id, const std::string& folder);
    // The keyboard's label of a placed sound's source bank; "" when it has none.
    static std::string _placement_bank_name(const PatchSelection& placement);

    // ---- State kept between requests -----------------------------------------------------------
    std::optional<Session> session;  // the signed-in session; absent while signed out
    bool _owner_session = false;     // the session was opened by auth.owner_session
    std::map<std::string, std::string> _donor_platform_cache;  // package id -> keyboard platform
    std::optional<std::map<std::string, std::vector<std::string>>> _several_sets_cache;  // folder -> names
    std::optional<std::map<std::string, std::string>> _incomplete_note_cache;           // package id -> note
    // Loaded-set cache: package id -> id of the project's DonorRecord (read through _loaded_donor).
    std::map<std::string, std::string> _donors;
    std::map<std::string, std::string> _reimported;            // package id -> package id of a re-import
    std::map<std::string, std::shared_ptr<const PcgInventory>> _inventories;  // .PCG path -> inventory
    // .PCG path -> stamp read; none when the file's status could not be read.
    std::map<std::string, std::optional<InventoryStamp>> _inventory_stamps;
    std::map<std::string, std::shared_ptr<SampleBrowsing>> _sample_browsings;  // set -> sample view
    std::vector<std::string> _undo;         // project snapshots (JSON text), newest last
    std::vector<std::string> _redo;
    std::vector<UndoLabel> _undo_labels;    // in step with _undo
    std::vector<UndoLabel> _redo_labels;
    std::optional<fs::path> _project_file;  // the user's own project file
    bool _unsaved = false;                  // changes not saved into the user's file
    Project project;                        // the working project
    // Working project files set aside as ".corrupt" during start-up, for the app to be told.
    std::vector<fs::path> _set_aside_projects;
    // Kept states of the tidy service.
    std::vector<Json> _tidy_states;
    std::optional<Json> _init_memo;
    std::map<std::string, Json> _settled_resolutions;

private:
    void run_finishing_steps();
    void check_engine_tables();
    std::string reply_for_fault(const Json& id, const std::string& method, const Json& params, double started,
                                const std::exception& fault);

    std::optional<fs::path> progress_dir_;
    fs::path data_dir_;
    std::unique_ptr<OriginStore> db_;
    std::unique_ptr<AuditLog> audit_;
    std::unique_ptr<AuthStore> auth_;
    Logger* log_ = nullptr;
    Dispatcher dispatcher_;
    std::vector<std::function<void()>> finishing_steps_;
};

// Adds every subsystem's handlers to the host's table (handlers.cpp).
void register_handlers(EngineHost& host);

// The process entry: engine_host [data folder]. Returns the exit status.
int engine_main(int argc, char** argv);

}  // namespace quorvex
