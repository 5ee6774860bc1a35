// placement: the requests that change which imported sounds the new set holds and where.
//
// A donor Set List slot, a whole donor Set List, or Programs and Combinations picked in a donor's
// banks are placed into the target Set Lists or "In banks only"; placed sounds are moved, copied,
// cleared and pinned to a bank slot of the new set. Every change is one audited operation, one
// save and one undo step, all or nothing (ProjectState::audited_change), and the reply is the new
// set's state. The destination picker's bank description and the sample-size estimates change
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/planning/merge_planning.hpp"
#include "core/planning/plan_refusals.hpp"
#include "models/project_schema.hpp"
#include "service/context/dispatcher.hpp"

namespace quorvex {

class HostContext;
class PlacedSounds;
class ProjectState;
class SetState;
struct PcgSetListMap;
struct PcgSetListSlot;

// `count` distinct bank-only numbers for target Set List `target_index` (three-digit text), lowest
// free first: bank-only placements of that index whose target slot is all digits block their
// number; Set List placements, other indexes and non-numeric slots block nothing. No upper limit.
std::vector<std::int64_t> allocate_bank_only_slots(const std::vector<PatchSelection>& patches,
                                                   const std::string& target_index, std::int64_t count);

// A set built for a DUDERU takes no sound of a NAUTILUS set: the placing is refused at once, in
// the words the export refuses it with (`names` the sounds of the request).
void refuse_nautilus_for_duderu(const Project& project, const DonorRecord& donor, std::vector<std::string> names);

class Placement {
public:
    Placement(HostContext& host, ProjectState& state, PlacedSounds& sounds, SetState& set_state)
        : host_(host), state_(state), sounds_(sounds), set_state_(set_state) {}

    void bind_handlers(Dispatcher& table);
    Json on_plexa_place(const Json& params);
    Json on_plexa_place_setlist(const Json& params);
    Json on_plexa_place_object(const Json& params);
    Json on_plexa_target_banks(const Json& params);
    Json on_plexa_adding_places(const Json& params);
    Json on_plexa_pin_slot(const Json& params);
    Json on_plexa_clear(const Json& params);
    Json on_plexa_move(const Json& params);
    Json on_plexa_copy(const Json& params);
    Json on_donor_slots_size(const Json& params);
    Json on_plexa_slots_size(const Json& params);
    Json on_donor_slot_size(const Json& params);

    // The placement payload of one donor Set List slot (17 keys in order).
    Json setlist_slot_payload(const DonorRecord& donor, const PcgSetListMap& set_list, std::int64_t set_list_index,
                              std::int64_t slot_index, const PcgSetListSlot& slot, std::int64_t target_slot,
                              const std::string& target_set_list);
    // The donor Set List's settings block as a map; null when it cannot be read from the file.
    Json source_list_settings(const DonorRecord& donor, const PcgSetListMap& set_list);

private:
    Json state_of(const std::string& target_set_list);
    // Where the export puts each of these placed sounds, as the plan of the project stands:
    // [{"patchId", "name", "bank", "slot", "place"}], "place" (as "INT-A 124") and "bank" empty
    // and "slot" null while the plan gives the sound no slot.
    Json planned_places(const std::vector<std::string>& patch_ids);
    // The bank slot the export gives the sound ("INT-A 127"); "" while none is decided.
    std::string planned_bank_slot(const std::string& patch_id);
    // The chosen bank slots of the placed sounds that the export does not keep, judged before a
    // change, and the keyboard's names of the banks of the base then.
    struct PinsJudged {
        std::set<std::string> not_kept;  // patch ids
        std::map<std::string, std::string> bank_names;
    };
    PinsJudged judge_pins();
    // Refuses a change (from inside it, so nothing of it stays) that places a sound, `placed_ids`,
    // the export refuses for want of a bank, or makes it refuse one it did not refuse `before`, in
    // the export's own words.
    static void refuse_bank_refusals(const Project& project, const PlanJudged& before,
                                     const std::vector<std::string>& placed_ids);
    // Refuses a change (from inside it) that puts sounds into a Set List the file the export builds
    // on after it (`now`) does not hold (set_lists_without_place), in the export's words: a list
    // refused `before` too once one of `placed_ids` goes into it.
    // The base the export builds on as `project` stands (judged_export_base), judged once before a
    // change and once after it, each answer handed to every check of that moment.
    using BaseJudged = JudgedBase;
    static void refuse_set_lists_without_place(const Project& project, const std::vector<std::string>& before,
                                               const BaseJudged& now, const std::vector<std::string>& placed_ids);
    // The sounds other than `placed_ids`, with no bank slot chosen for them (pins_moved tells
    // those), that the export puts elsewhere than it did `before`, but not where it puts one of
    // `placed_ids` (the same sound placed again): [{"patchId", "name", "was"
    // ("G 003"), "now" ("A 003", "" while undecided)}].
    Json places_moved(const PlanJudged& before, const std::vector<std::string>& placed_ids);
    // What the placing of `placed_ids` must tell of those of them that play their DUDERU set's own
    // samples in a set built for a NAUTILUS: the conversion steps and those sounds; null for none.
    // Their entries of `placed_at` lose the bank place the export would not keep and are marked
    // "needsConversion"; a sound's record names the bank the plan still keeps for it ("keepsBank": "G").
    Json conversion_needed(const std::vector<std::string>& placed_ids, Json& placed_at);
    // Each sound other than `placed_ids` whose chosen bank slot the export kept before the change
    // judged in `before` and does not keep now (a placement changed the base, say): [{"patchId",
    // "name", "type", "chosen" ("USER-A 001"), "chosenBank" ("USER-A"), "place" (where it goes now, "" while undecided),
    // "bankGone" (the base has no such bank now), "base" (the base's words), "targetSetList",
    // "targetSlot", "targetBank" ("SETLIST" or "BANK")}].
    Json pins_moved(const PinsJudged& before, const std::vector<std::string>& placed_ids);
    static BaseJudged judge_base(const Project& project);
    // A donor Set List's sounds as "Add whole list" places them: `placeable` (positions of
    // `set_list`) into the Set List `target_key`, made first from `new_list` when given, those in
    // `taken` passed over.
    struct WholeList {
        const DonorRecord& donor;
        const PcgSetListMap& set_list;
        std::int64_t set_list_index = 0;
        const std::vector<std::int64_t>& placeable;
        const std::set<std::int64_t>& taken;
        std::optional<TargetSetList> new_list;
        std::string target_key;
        std::string base_before;  // the base's file before the placing; empty when there was none
    };
    struct WholeListPlaced {
        std::vector<std::string> ids;             // the sounds placed, in order
        std::vector<std::int64_t> positions;      // their positions in the donor list
        std::vector<Json> payloads;               // their placement payloads
        BaseJudged base_now;                      // the base judged after
    };
    // Puts `list` into `project` and judges it as every placing is judged, before against
    // `plan_before` and `lists_before` (refuse_bank_refusals, refuse_set_lists_without_place):
    // the one question the placing asks of the project and its dry run of a copy, refused in the
    // same words. `each` is told each donor slot as it comes (its count so far and position).
    WholeListPlaced place_whole_list(Project& project, const WholeList& list, const PlanJudged& plan_before,
                                     const std::vector<std::string>& lists_before,
                                     const std::function<void(int, std::int64_t)>& each = {});
    // The Set Lists the base `base` judged of `project` has no place for (set_lists_without_place).
    static std::vector<std::string> set_lists_without_place_on(const Project& project, const BaseJudged& base);
    // When the change moved the new set onto another base (`after`) than the one judged in `before`
    // (there was one): {"base" (its words now), "was" (before), "banks" (the keyboard's banks the
    // placed sounds now go to, in the order of their first sound), "text" (the sentence the window
    // shows)}; null otherwise.
    Json base_changed(const BaseJudged& before, const BaseJudged& after);
    // Places into `working`'s banks only the sounds `objects` picks ({"packageId" (else
    // `package_id`), "deviceBankId", "slot"}), as the placing would; a sound that is not there is
    // passed over (the placing refuses it in words). Their patch ids, in order.
    std::vector<std::string> place_incoming(Project& working, const Json& objects, const std::string& package_id,
                                            const std::string& object_type, const std::string& target_index);
    Json clear_slots(const Json& params);
    Json move_or_copy(const Json& params, bool copy);
    // What the slot size requests measure of a donor Set List slot: its name, its kind word and a
    // probe sound whose required_file_paths are the sample files its sound needs, each once (none
    // when the resolution fails, which is logged). ValueError "Source slot not found." / "Source
    // slot is empty.".
    struct ProbedSlot {
        std::string name;
        std::string type;
        PatchSelection probe;
    };
    ProbedSlot probe_slot_files(DonorRecord& donor, std::int64_t set_list_index, std::int64_t slot_index);

    HostContext& host_;
    ProjectState& state_;
    PlacedSounds& sounds_;
    SetState& set_state_;
    // The base the last Set List placed made ready for the export, held until the next one.
    PreparedMergeBase prepared_base_;
};

}  // namespace quorvex
