// donor_library: the list of imported (donor) sets and their recorded files.
//
// donor.list runs on every refresh of the app's list of sets, so the costly per-set answers (the
// keyboard a set was saved on, whether its folder holds several sets, the note on an incomplete
// set) are worked out once and kept; the listing itself is one grouped query.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/objects/slot_condition.hpp"
#include "files/identity/hashing.hpp"
#include "parsers/set_files.hpp"
#include "service/context/dispatcher.hpp"
#include "utils/byte_view.hpp"

namespace quorvex {

class HostContext;
struct PcgInventory;
struct PcgBankMap;
struct PcgObjectSlot;
class ProjectState;
struct PatchSelection;
struct Project;
struct DonorRecord;
enum class ProjectReplaced;

// The keyboard's label of a placed sound's source bank; "" when it has none.
// `platforms` (when given) keeps each source .PCG's keyboard, by its set and its name below the
// set's folder, for a caller that asks for many.
std::string placement_bank_name(const Project& project, const PatchSelection& placement,
                                std::map<std::string, std::string>* platforms = nullptr);
// The same bank id as the keyboard `platform` names it: the bank the sound's reference plays in a
// set built for that keyboard; "" when it has none.
std::string placement_bank_name_on(const PatchSelection& placement, std::string_view platform);
// The set folder's place key (set_place_key of the set: the folder held for its id), lower-cased:
// two spellings of one set folder (letter case, a link) give one key.
std::string folder_key(const SetRef& set);
// Where placed sounds sit, in words: Set List slots by list, then the sounds placed in banks only.
std::string where_placed(const std::vector<const PatchSelection*>& sounds);
// What an object list adds about one object: "engines" of a Program; "timbres" of a Combination
// (how many play) and "timbreParts" (the Program each plays, by `inventory`, the Combination's
// .PCG, its banks named for `platform`, the keyboard the set is for).
Json object_details(std::string_view object_type, const PcgBankMap& bank, const PcgObjectSlot& slot, ByteView data,
                    const PcgInventory& inventory, std::string_view platform);

class DonorLibrary {
public:
    DonorLibrary(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);
    Json on_donor_list(const Json& params);
    Json on_donor_files(const Json& params);
    // Browsing one set: its Set Lists, Programs and Combinations (donor_library_browse.cpp).
    Json on_donor_setlists(const Json& params);
    Json on_donor_programs(const Json& params);
    Json on_donor_combis(const Json& params);
    // The Programs or Combinations of one imported set, a row per named object.
    Json list_pcg_objects(const Json& params, std::string_view object_type);
    // Slot state of every Program and Combination slot of a .PCG; empty when it cannot be worked out.
    std::map<std::tuple<std::string, std::string, std::int64_t>, std::string> slot_conditions(
        const std::string& pcg_path, const PcgInventory* inventory = nullptr);
    // The same verdicts shared read-only; none when they cannot be worked out.
    // `set` is the set `pcg_path` is a file of when it need not be loaded (a set's own view).
    std::shared_ptr<const slot_occupancy::BankOccupancy> shared_slot_conditions(
        const std::string& pcg_path, const PcgInventory* inventory = nullptr, const SetRef& set = {});
    // Who lists the new set's own Programs and Combinations ("source" "plexa"); refused without one.
    using PlexaLists = std::function<Json(std::string_view object_type)>;
    void hand_plexa_lists_to(PlexaLists lists) { plexa_lists_ = std::move(lists); }
    // Who else forgets what it kept of a set whose files moved or went (the sample views).
    void hand_forgetting_to(std::function<void(const std::string& package_id)> forget) {
        forget_views_ = std::move(forget);
    }
    // Taking a set out, re-pointing a moved set and its clean-up report (donor_library_upkeep.cpp).
    Json on_donor_remove(const Json& params);
    Json on_donor_relocate(const Json& params);
    Json on_donor_cleanup(const Json& params);

    // A new project forgets the keyboards the sets were saved on.
    void project_replaced(ProjectReplaced why);
    // Forgets what was worked out for a set at a folder it no longer is in.
    void forget_set(const std::string& package_id, const std::string& folder);

private:
    std::string donor_platform(const std::string& package_id);
    // The sets the folder at `folder` holds when it is more than one; none when another folder than
    // `imported` (the one the set's import took) stands there now.
    std::vector<std::string> several_sets(const SetRef& set, const std::optional<SetFolderScope::Identity>& imported);
    std::string incomplete_note(const std::string& package_id, const std::string& folder);
    // The set's .PCG as the changes kept for it leave it; "" when none are kept or they cannot be
    // applied now (logged).
    std::string kept_changes_copy(const std::string& package_id, const DonorRecord& donor);

    HostContext& host_;
    ProjectState& state_;
    PlexaLists plexa_lists_;
    std::function<void(const std::string&)> forget_views_;
    // A set's keyboard, as told from one .PCG of it: kept with that file's place and whole
    // identity, so a file put at its place (or the set imported again from another) is told afresh.
    struct KeptPlatform {
        std::string pcg;
        FileIdentity identity;
        std::string platform;
    };
    std::map<std::string, KeptPlatform> platform_cache_;  // package id -> keyboard platform
    // folder -> the folder's identity as it was listed, and the names
    std::optional<std::map<std::string, std::pair<SetFolderScope::Identity, std::vector<std::string>>>> several_sets_cache_;
    // package id -> (the record's name and import warning the note was worked out for, the note):
    // an import again, which keeps the id, gives the record a warning of its own.
    std::optional<std::map<std::string, std::pair<std::string, std::string>>> incomplete_note_cache_;
};

}  // namespace quorvex
