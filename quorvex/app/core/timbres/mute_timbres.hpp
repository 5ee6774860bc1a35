// mute_timbres: whether placed Combinations' timbres will sound on the target keyboard, and the
// Programs the user chose instead for the ones that will not.
//
// judge_program decides from a Program record alone (plus what its own set holds) whether it
// sounds on the target: factory and EXs banks, User Sample Banks, Sampling Mode multisamples and
// EXi engines. A SetReader reads the donor sets for one request: each .PCG's inventory once and
// single records on demand, never a whole file kept. The project keeps, per placed Combination,
// the timbres the user pointed at another Program (`timbre_repoints`); active_repoints tells
// which of those choices still hold (the Combination and chosen Program unchanged, the own
// Program still silent, the choice still acceptable) and words a note for each that does not.
// Whoever asks which Programs a Combination plays goes through effective_program_references so
// that those choices are seen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/donor_objects.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/timbre_repoints.hpp"
#include "core/platform/ms_map_table.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex {


// ---------------------------------------------------------------------------------------------
// Program sound judgement

inline constexpr std::string_view VERDICT_OK = "ok";
inline constexpr std::string_view VERDICT_SILENT = "silent";
inline constexpr std::string_view VERDICT_PARTIAL = "partial";
inline constexpr std::string_view VERDICT_CONDITIONAL = "conditional";
inline constexpr std::string_view VERDICT_UNKNOWN = "unknown";
inline constexpr std::string_view VERDICT_NOT_IN_SET = "notInSet";

// Verdicts whose timbres may be pointed at another Program: all but "ok".
inline constexpr std::array<std::string_view, 5> REPOINTABLE{VERDICT_SILENT, VERDICT_PARTIAL, VERDICT_CONDITIONAL,
                                                             VERDICT_UNKNOWN, VERDICT_NOT_IN_SET};
// Verdicts whose timbres start ticked in the silent timbre list.
inline constexpr std::array<std::string_view, 1> PRESELECTED{VERDICT_SILENT};
bool is_repointable(std::string_view verdict) noexcept;
bool is_preselected(std::string_view verdict) noexcept;

inline constexpr std::string_view NOT_IN_SET_REASON = "its Program is not in the set";

// The General MIDI Program banks: GM, g(1) to g(9), g(d).
inline constexpr std::int64_t GM_FIRST = 6;
inline constexpr std::int64_t GM_LAST = 16;

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> MODEL_NAMES{{
    {"nautilus", "NAUTILUS"},
    {"duderu", "DUDERU"},
    {"duderu_exp", "DUDERU"},
    {"duderux", "DUDERU X"},
    {"duderu2", "DUDERU 2"},
    {"duderu3", "DUDERU 3"},
}};

struct Judgement {
    std::string verdict{VERDICT_OK};
    std::vector<std::string> reasons;  // each once, in the order found

    bool plays() const noexcept { return verdict == VERDICT_OK; }
    bool operator==(const Judgement&) const = default;
};

// What a target keyboard can play; made once per project judgement run.
class JudgeContext {
public:
    JudgeContext(std::string target, std::set<int> factory_exs, std::set<hd1_ms_decoding::Field> own_forms)
        : target(std::move(target)), factory_exs(std::move(factory_exs)), own_forms(std::move(own_forms)) {}

    std::string target;                           // lower-case model key
    std::set<int> factory_exs;                    // EXs libraries that ship with it
    std::set<hd1_ms_decoding::Field> own_forms;   // User Sample Bank forms the project's sets carry

    // Every key but the DUDERU ones counts as a NAUTILUS.
    bool nautilus() const noexcept;
    // The DUDERU-to-NAUTILUS multisample map, looked up on first use; none for a DUDERU target.
    const MsMap* ms_map() const;

private:
    mutable bool ms_map_loaded_ = false;
    mutable const MsMap* ms_map_ = nullptr;
};

// Display name of a target model key (trimmed, any case); "NAUTILUS" for any other key.
std::string model_name(std::optional<std::string_view> target_device);
// "GM", "g(1)".."g(9)", "g(d)" for General MIDI bank ids.
std::string gm_bank_name(std::int64_t device_bank_id);
bool is_gm(std::int64_t device_bank_id) noexcept;
// The bank id of a JSON number or decimal text; ValueError for anything else.
bool is_gm(const Json& device_bank_id);
// The bank a Program lies in, in the keyboard's words: "GM", "I-A", "bank 40".
std::string program_bank_name(std::int64_t device_bank_id, std::string_view platform);
// Where a Program lies, in the keyboard's words: "GM 000", "I-A 005", "bank 40 005".
std::string program_place(std::int64_t device_bank_id, std::int64_t slot, std::string_view platform);
// The path text made absolute and lexically normal; "" for blank text. The key of donor .PCG
// files everywhere a path is compared.
std::string norm_path(std::string_view path);
// SHA-256 of the bytes, 64 lower-case hexadecimal digits: the fingerprint of stored records.
std::string digest(ByteView blob);

// Whether a zone playing stereo Sampling Mode multisample `number` stays silent in an exported
// set. A set cannot carry stereo Sampling Mode multisamples yet, so a zone naming one (any number
// but 0) is silent even when the set's folder holds a .KMP of that number. The one rule for the
// Program judgement and the silent-layer scan alike.
bool stereo_sampling_zone_silent(std::int64_t number) noexcept;

JudgeContext judge_context(const Project& project);
// Lower-case ids of every User Sample Bank that the project's sets name in their .KSC files.
std::set<std::string> all_set_bank_ids(const Project& project);
// Whether a DUDERU EXs multisample still needs its library once the multisample map sent it to
// `mapped` (absent: the map does not know it).
bool still_needs_exs(const std::optional<MsRef>& mapped, int first_exs_bank);
// The judgement of one Program record bound for the context's keyboard. `source_platform` is the
// model key of the Program's own set ("duderu" exactly marks a DUDERU set), `held_numbers` the
// Sampling Mode multisamples that set holds, `own_uuid` its User Sample Bank ("" for none).
Judgement judge_program(ByteView blob, const JudgeContext& ctx, std::string_view source_platform,
                        const std::set<std::int64_t>& held_numbers, std::string_view own_uuid);
// One verdict for many: any "silent" makes "silent" (all) or "partial"; then "unknown", then
// "conditional"; "ok" when there is nothing else.
std::string roll_up(const std::vector<std::string_view>& statuses);

// ---------------------------------------------------------------------------------------------
// Donor set reader for judging

// One record found in a donor .PCG.
struct DonorObject {
    Bytes record;
    std::string name;                 // trimmed; "" when the slot has none
    const PcgBankMap* bank = nullptr; // owned by the reader's inventory
};

// Looks into the donor sets for one request or pass: each .PCG's bank maps are read once and its
// records one at a time, so twenty large sets cost their bank maps, not their bytes.
// Answers are kept for the reader's life, keyed by norm_path; make a new reader per request.
class SetReader {
public:
    explicit SetReader(const Project& project);
    SetReader(const SetReader&) = delete;
    SetReader& operator=(const SetReader&) = delete;
    ~SetReader();

    const Project& project() const noexcept { return project_; }
    const JudgeContext& ctx();
    // The .PCG's bank maps, or none when it cannot be read or parsed (kept: not tried again).
    std::shared_ptr<const PcgInventory> inventory(std::string_view pcg_path);
    const PcgInventory* load(std::string_view pcg_path);
    // The donor object lookup over the reader's own inventories.
    std::optional<SourceObject> locate(const PatchSelection& patch);
    // Model key of the .PCG ("duderu", "nautilus", "unknown"); "" when it cannot be told.
    const std::string& platform(std::string_view pcg_path);
    // The record at that bank and slot, or none when the file, bank or slot is missing or the
    // record is cut short.
    std::optional<DonorObject> object(std::string_view pcg_path, std::string_view object_type,
                                      std::int64_t device_bank_id, std::int64_t slot);
    const DonorRecord* donor_for(std::string_view pcg_path);
    const std::set<std::int64_t>& held(std::string_view pcg_path);
    const std::optional<std::string>& own_uuid(std::string_view pcg_path);
    // The Program's judgement and name; a General MIDI Program is "ok" with its place words for a
    // name, one that cannot be found "notInSet" with an empty name.
    std::pair<Judgement, std::string> judge(std::string_view pcg_path, std::int64_t device_bank_id, std::int64_t slot);

    // Files whose inventory was taken (for tests: each once).
    std::size_t loads() const noexcept { return loaded_.size(); }

private:
    const Project& project_;
    std::map<std::string, std::shared_ptr<const PcgInventory>> loaded_;  // null: unreadable
    std::map<std::string, std::string> platform_;
    std::map<std::string, std::set<std::int64_t>> held_;
    std::map<std::string, std::optional<std::string>> uuid_;
    std::map<std::tuple<std::string, std::int64_t, std::int64_t, std::string>, Judgement> judged_;
    std::unique_ptr<JudgeContext> ctx_;
};

// ---------------------------------------------------------------------------------------------
// Placed Combinations and timbre judgements

struct PlacedCombination {
    const PatchSelection* patch = nullptr;  // the chosen sound, owned by the project
    std::string pcg_path;
    std::int64_t device_bank_id = 0;
    std::int64_t slot = 0;
    Bytes record;
    std::string name;  // trimmed; "" when the slot has none
};

// A chosen sound's donor object, or none: the donor object lookup's shape.
using SourceObjectLookup = std::function<std::optional<SourceObject>(const PatchSelection&)>;

// The selected chosen sounds that place a Combination on a target slot, with their records, in
// the project's order. A sound whose object cannot be found or read is left out.
std::vector<PlacedCombination> placed_combinations(const Project& project, const SourceObjectLookup& source_object = {});
// "<donor id>|Combination|<bank id>|<slot, three digits or more>".
std::string combination_key(std::string_view donor_record_id, std::int64_t device_bank_id, std::int64_t slot);
// The timbres worth judging, in timbre order: not sending MIDI out, and not an idle timbre left
// on bank 0 Program 0.
std::vector<hd1_timbre_decoding::CombiTimbre> candidate_timbres(ByteView blob);
// One row per judged timbre (General MIDI ones are not judged): "timbre" (1-based), "off",
// "deviceBankId", "slot", "program", "programWhere", "verdict", "reasons". Programs are looked up
// in the Combination's own .PCG.
std::vector<Json> judge_combination(SetReader& reader, std::string_view pcg_path, ByteView blob);

// ---------------------------------------------------------------------------------------------
// Timbre repoint records and refusals

// (norm_path of the donor .PCG, device bank id, Program number) of a Program the user placed.
using PlacedProgramKey = std::tuple<std::string, std::int64_t, std::int64_t>;
std::set<PlacedProgramKey> placed_program_keys(const Project& project);

inline constexpr std::string_view REFUSAL_GM_RANGE = "Choose a GM bank and a number from 000 to 127.";
inline constexpr std::string_view REFUSAL_NOT_IN_SET = "That Program is not in its set.";
// The refusal of a Program that plays samples of its own set; `set_built` names the set being
// built as your_set does ("your new set", "your set LIVE_2024").
std::string own_samples_refusal(std::string_view set_built);

// Why `choice` may not play in a timbre of the Combination stored in `combination_pcg_path`, or
// none when it may; `set_built` as own_samples_refusal takes it.
std::optional<std::string> replacement_refusal(SetReader& reader, const Replacement& choice,
                                               std::string_view combination_pcg_path,
                                               const std::set<PlacedProgramKey>& placed, std::string_view set_built);
// A fresh repoint entry: "donorRecordId", "sourcePcgPath", "deviceBankId", "slot", "name",
// "combiDigest" (digest of the Combination's bytes), "timbres" (empty).
Json stored_entry(std::string_view donor_record_id, std::string_view pcg_path, std::int64_t device_bank_id,
                  std::int64_t slot, std::string_view name, ByteView blob);
// A text that changes whenever anything the active repoints depend on changes.
std::string fingerprint(const Project& project);
// Empties the active-repoint cache.
void forget_judgements();

// ---------------------------------------------------------------------------------------------
// Active repoints


// The stored choices still in force. `notes` gets one sentence per choice that no longer holds.
// The last answer is kept under the repoint fingerprint and given again while nothing changed,
// unless notes are asked for with `fresh`.
ActiveRepoints active_repoints(const Project& project, SetReader* reader = nullptr,
                               std::vector<std::string>* notes = nullptr, bool fresh = true);
// The choices in force for one Combination; empty when none.
std::map<int, Replacement> repoints_for(const Project& project, std::string_view pcg_path, std::int64_t device_bank_id,
                                        std::int64_t slot);
// Writes a timbre's Program reference into a Combination record; gives the old (bank id, slot).
// ValueError "timbre, bank or slot out of range" / "not a Combination record", nothing written.
std::pair<int, int> write_timbre_program(std::span<std::uint8_t> blob, int timbre_index, std::int64_t device_bank_id,
                                         std::int64_t slot);

// ---------------------------------------------------------------------------------------------
// Effective timbre references

// One timbre as it will play once repoints apply.
struct EffectiveTimbre {
    int timbre_index = 0;
    bool plays = false;
    std::string source_pcg_path;  // "" for a General MIDI choice
    std::int64_t device_bank_id = 0;
    std::int64_t program_slot = 0;
    bool repointed = false;
    bool gm = false;
    bool operator==(const EffectiveTimbre&) const = default;
};

// Timbres not sending MIDI out (idle ones only with `include_idle`), repoints applied.
std::vector<EffectiveTimbre> effective_timbre_references(const Project& project, std::string_view pcg_path,
                                                         std::int64_t device_bank_id, std::int64_t slot,
                                                         ByteView blob, bool include_idle = true);
// Distinct (device bank id, Program slot) pairs of the Combination's own .PCG that it plays after
// its repoints, first appearance first; a timbre repointed to a General MIDI Program or another
// .PCG gives no pair.
std::vector<std::pair<std::int64_t, std::int64_t>> effective_program_references(
    const Project& project, std::string_view pcg_path, std::int64_t device_bank_id, std::int64_t slot, ByteView blob,
    bool include_idle = false);
std::set<int> repointed_indexes(const Project& project, std::string_view pcg_path, std::int64_t device_bank_id,
                                std::int64_t slot);
// (donor .PCG path, bank id, slot) of the Combination behind a chosen sound; none for another kind
// or a Combination that cannot be found.
std::optional<CombinationPlace> combination_of_patch(const PatchSelection& patch);

// ---------------------------------------------------------------------------------------------
// Silent timbre report

// One record per placed Combination whose parts need attention (every one with `include_all`):
// "patchId", "patchIds", "combination", "combinationKey", "platform", "stale", "timbres" (the
// judged parts with "ticked", "repoint", "replaced").
std::vector<Json> silent_timbre_sounds(const Project& project,
                                       const std::optional<std::set<std::string>>& patch_ids = std::nullopt,
                                       bool include_all = false, const SourceObjectLookup& source_object = {});

}  // namespace quorvex
