// timbre_replacement: placed sounds that may not sound on the target keyboard, and the Programs
// the user lets their Combination parts play instead.
//
// The reports (silent layers, silent timbres, stored repoints) change nothing. A repoint points
// silent timbres of placed Combinations at another Program; a replacement makes one timbre play a
// Program of any imported set or GM bank and may bring that Program into the new set as a
// companion, previewed first with the sample memory it costs. Both live in the project's
// `timbre_repoints`; every change is one audited operation, saved at once and undoable, and a
// change that fails part way leaves project, file and history as they were. The judgements,
// stored entries and plans are core/timbres' own; this class reads requests and keeps the rules
// of changing the project.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/timbres/mute_timbres.hpp"
#include "core/timbres/timbre_swap.hpp"
#include "service/context/dispatcher.hpp"

namespace quorvex {

class DonorLibrary;
class HostContext;
class PlacedSounds;
class ProjectState;
class SetState;
class TidyService;
struct PcgMergePlan;
struct DonorRecord;
struct Project;
struct PatchSelection;

inline constexpr std::string_view NOT_IN_YOUR_PLEXA = "This Combination is not in your Plexa.";
inline constexpr std::string_view CHOOSE_THE_PROGRAM = "Choose the Program these parts should play.";

class TimbreReplacement {
public:
    // The set state gives the recorded file sizes, the library a set's Program list; the tidy
    // service records the slots the user gives up.
    TimbreReplacement(HostContext& host, ProjectState& state, PlacedSounds& sounds, SetState& set_state,
                      DonorLibrary& library, TidyService& tidy)
        : host_(host), state_(state), sounds_(sounds), set_state_(set_state), library_(library), tidy_(tidy) {}

    void bind_handlers(Dispatcher& table);

    // ---- Reports: nothing recorded, saved or made undoable --------------------------------------
    Json on_plexa_mute_layers(const Json& params);
    Json on_plexa_mute_timbres(const Json& params);
    Json on_plexa_timbre_repoints(const Json& params);

    // ---- Repoints --------------------------------------------------------------------------------
    Json on_plexa_set_timbre_repoint(const Json& params);
    Json on_plexa_clear_timbre_repoint(const Json& params);

    // ---- Replacements ----------------------------------------------------------------------------
    Json on_plexa_timbre_replace_parts(const Json& params);
    Json on_plexa_timbre_replace_candidates(const Json& params);
    Json on_plexa_timbre_replace_preview(const Json& params);
    Json on_plexa_timbre_replace_set(const Json& params);
    Json on_plexa_timbre_replace_clear(const Json& params);

    // ---- Room in the user's own set (add mode) ---------------------------------------------------
    // {"packageId", "noRoom"}: per kind of object that finds no slot in the user's set, how many,
    // which, and the slots of that set that hold a sound nothing in the set plays. Changes nothing.
    Json on_plexa_room_check(const Json& params);
    // Records the chosen slots as a "markUnused" change of the set's tidy recipe; the answer of
    // donor.tidy_apply. ValueError "Choose the sounds that may be replaced first." without items.
    Json on_plexa_allow_replace_unused(const Json& params);
    // The room groups of a plan: its "no_capacity" objects grouped by kind and source bank tag,
    // each with the base slots it may be offered.
    Json room_offers(const PcgMergePlan& plan);

    // The placed sounds a request names ("patchIds", "patchId", else "targetSetList" with
    // "targetSlot"); none when it names none. ValueError for a slot that is no whole number.
    std::optional<std::set<std::string>> timbre_patch_ids(const Json& params) const;
    // Clears the worked-out sample files of those sounds that have any, so they are worked out
    // again with the Programs their timbres now play.
    static void forget_resolved_samples(Project& project, const std::set<std::string>& ids);

    // The chosen Program, its imported set (none for GM) and the package id as given.
    struct Choice {
        Replacement replacement;
        const DonorRecord* donor = nullptr;
        std::string package_id;
    };
    Choice replacement_from(const Json& params);

private:
    // The placed Combination a replacement request names, with the set that owns its .PCG.
    struct Target {
        PlacedCombination combination;
        const DonorRecord* donor = nullptr;
        std::string key;  // its combination key
    };
    Target replace_target(const Json& params);
    ReplacementPlan replacement_plan(const Json& params, Target& target, Choice& choice);
    // Stores the plan's row (and its companion) in `project`; the companion's id or "".
    std::string apply_replacement(Project& project, const ReplacementPlan& plan, std::set<std::string>& ids,
                                  const DonorRecord* donor);
    // A new placement of the Program in the new set's banks only, on the lowest free bank-only
    // slot of Set List 000. ValueError "That Program is not in its set." when its bank or slot is
    // not in its .PCG.
    PatchSelection& place_companion(Project& project, const DonorRecord& donor, const Replacement& program);
    // The sample files the project's placed sounds need, worked out first, sized as recorded.
    FileSizes memory_now(Project& project);
    struct Preview {
        Json payload;
        ReplacementPlan plan;
        const DonorRecord* donor = nullptr;  // the chosen Program's set
    };
    // The plan, applied to a copy of the project and measured; the live project keeps only its
    // worked-out sample files.
    Preview replacement_preview(const Json& params);
    static bool companion_finds_no_samples(const Project& project, const ReplacementPlan& plan);
    static bool same_combination(const PatchSelection& patch, std::string_view pcg_path, std::int64_t bank,
                                 std::int64_t slot);
    // The project's sets by package id, in the order they were loaded.
    std::vector<std::pair<std::string, DonorRecord*>> loaded_sets();
    // The key a placed Combination's entry is stored under.
    std::string key_of(SetReader& reader, const PlacedCombination& placed) const;

    // `change`, the touch and the save as one audited operation, then one undo step labelled
    // `summary`; on failure project, file, history and records are put back.
    void record_change(std::string_view action, const std::string& summary, const std::string& target_ref,
                       const std::function<void()>& change);

    HostContext& host_;
    ProjectState& state_;
    PlacedSounds& sounds_;
    SetState& set_state_;
    DonorLibrary& library_;
    TidyService& tidy_;
};

}  // namespace quorvex
