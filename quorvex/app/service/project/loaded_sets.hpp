// loaded_sets: how services reach the imported sets of the working project.
//
// The loaded-set cache maps a package id to the project's own donor record (by its id, so the
// cache and the project never hold two diverging copies); a set not loaded yet is found in the
// provenance database, scanned from its recorded folder and entered into the project. .PCG
// inventories are kept by their set and the identity of the bytes they were parsed from, as the
// process-wide inventory cache hands them out, so one file is never parsed twice while it is
// unchanged. Importing the same set folder again gives the set a
// new package id; the re-import map links the ids so that what was chosen for an older import
// finds the loaded import of the same set.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "files/identity/hashing.hpp"
#include "parsers/set_files.hpp"
#include "service/project/recorded_set_files.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class HostContext;
class ProjectState;
struct DonorRecord;
struct PcgInventory;

// What a tidy, edit or check request works on: the set's current package id, its donor record,
// its main .PCG and its Set List companion ("" when none), as absolute paths with links resolved.
struct TidySources {
    std::string package_id;
    DonorRecord* donor = nullptr;
    std::string main_pcg;
    std::string companion_pcg;
};

// Where a set's record keeps what its import noted of its .PCG for the export ({"pcg", "identity",
// "model", "knownInits"}): taken again at a later start while the file keeps that identity.
inline constexpr const char* NOTED_FACTS_KEY = "noted_facts";

class LoadedSets {
public:
    LoadedSets(HostContext& host, ProjectState& state) : host_(host), state_(state) {}
    LoadedSets(const LoadedSets&) = delete;
    LoadedSets& operator=(const LoadedSets&) = delete;

    // The project's donor record that the cache holds under the package id; null when none (or
    // when the project no longer holds that record).
    DonorRecord* loaded_donor(std::string_view package_id);
    bool is_loaded(std::string_view package_id) const;
    // The package ids of the loaded sets, in text order.
    std::vector<std::string> package_ids() const;
    // Records that the package is served by the project's donor record `donor_id`.
    void enter(const std::string& package_id, const std::string& donor_id);
    // Refills the cache from the project's donor sets that carry a package id.
    void rebuild();
    // Forgets the loaded sets and, `with_inventories`, the kept inventories.
    void forget(bool with_inventories = true);

    // The .PCG's inventory, read again only when the file's identity changed; the file looked at and
    // read as a file of `set` (none: by its path).
    std::shared_ptr<const PcgInventory> inventory(const std::string& pcg_path, const SetRef& set = {});
    // The same for a set's file by its name below the set's folder, kept as the whole path names it.
    std::shared_ptr<const PcgInventory> inventory(const SetFileAt& file);
    // Between requests: drops the parsed inventories of all but the few .PCG files used last, here
    // and in the process-wide inventory cache. A set not in use stays as its record and is read
    // again when asked (a parsed 36 MB set holds about 13 MB; reading it again costs 0.1 s). The
    // process-wide cache keeps as well what it handed out after `used_since`.
    void keep_recent_only(std::uint64_t used_since = UINT64_MAX) noexcept;
    // Drops the kept inventories whose path the test accepts; the next request reads them again.
    void forget_inventories(const std::function<bool(const std::string& pcg_path)>& which);
    // The imported set of a package: from the cache, else scanned from its recorded folder and
    // entered into the project (a set of the same folder is replaced, keeping its id) and saved.
    // ValueError "Unknown set.", the missing-folder refusal or the scanner's errors.
    DonorRecord& get_donor(const std::string& package_id);
    // The set a package names, scanned afresh from its recorded folder (a new record id; nothing
    // entered). The same refusals as get_donor.
    DonorRecord scan_recorded(const std::string& package_id) const;
    // ValueError "The set '<name>' has no .PCG file." when the set has none.
    static std::string primary_pcg(const DonorRecord& donor);
    // The .PCG that holds the set's Set Lists: its companion, else its primary .PCG.
    static std::string setlist_pcg(const DonorRecord& donor);
    static std::optional<std::string> userbank_uuid(const DonorRecord& donor);

    // ---- One set across its re-imports ---------------------------------------------------------
    // Links a package id to the id of its re-import.
    void link_reimport(const std::string& old_id, const std::string& new_id);
    // The package id and every id the re-import map links to it, directly or in a chain.
    std::set<std::string> same_set_ids(const std::string& package_id) const;
    // The id itself when loaded, else the first loaded id of the same set in text order, else "".
    std::string loaded_same_set(const std::string& package_id);
    bool is_current_package(const std::string& package_id) const;
    // The current package id of the same set (trimmed); the id itself when it is current, empty
    // or never replaced.
    std::string current_package(const Json& value) const;
    // ValueError "Choose a set first." for an id that resolves to nothing.
    TidySources tidy_sources(const Json& package_id);
    // Whether the package's main .PCG and companion still have the digests the recipe recorded.
    bool recipe_matches_files(const Json& recipe, const std::string& package_id);
    // Carries the recipes, identities, Edit my set choice and add-to base of the records a
    // re-import replaced over to the new package id; true when changes had to be left behind.
    bool keep_changes_of_reimported(const std::vector<DonorRecord>& replaced, const std::string& package_id);
    // Refreshes the remembered digests of the .PCG and .KSC files of the sets a request uses, and of
    // no other; never fails. Each file is opened beneath its set's folder held for the request (no
    // link followed out of it, no mount crossed) and read whole only when the identity its
    // descriptor gives differs from the one it had when last read whole. A file that became a link
    // out of the set, or anything but an ordinary file, is not read; the log says it was left out.
    void check_set_files(const std::vector<const DonorRecord*>& used);
    // The sets an export of the project reads: those its chosen sounds come from, and the set it
    // adds to.
    std::vector<const DonorRecord*> exported_sets();
    // Takes what the imports noted of each set's .PCG (NOTED_FACTS_KEY) back into the answers an
    // export asks of every set, for each file still of the identity noted: looked at, not read.
    // Once per file and identity in the process.
    void take_noted_facts();
    // Says that the facts an import noted of `pcg` at `identity` are held in this process already
    // (the import remembered them as it read the file): take_noted_facts skips them.
    void facts_held(const std::string& pcg, const std::string& identity);
    // The loaded set of a package id (or of the same set re-imported), as a list of at most one.
    std::vector<const DonorRecord*> set_of_package(const std::string& package_id);

private:
    // The inventory read as `read_as` names the file to the readers, kept under `pcg_path`.
    std::shared_ptr<const PcgInventory> inventory(const std::string& read_as, const SetRef& set, const std::string& pcg_path);

    HostContext& host_;
    ProjectState& state_;
    std::map<std::string, std::string> donors_;      // package id -> id of the project's DonorRecord
    std::map<std::string, std::string> reimported_;  // package id -> package id of a re-import
    // A kept inventory by its set's id and the identity of the bytes it was parsed from; one nothing
    // could be read whole for by its set's id and the .PCG's path as asked (the identity none).
    using InventoryKey = std::tuple<std::string, std::optional<FileIdentity>, std::string>;
    struct KeptInventory {
        std::string path;  // the .PCG's path as asked, to let an older version of it go
        std::shared_ptr<const PcgInventory> inventory;
        std::uint64_t used = 0;  // the use count when last asked for
    };
    std::map<InventoryKey, KeptInventory> inventories_;
    std::uint64_t uses_ = 0;
    std::set<std::string> facts_taken_;  // "<.PCG path>|<identity>" of the noted facts taken
};

}  // namespace quorvex
