// bank_editing (Set Lists): the Edit my set operations on Set Lists and their slots.
//
// Every operation is a resolver of the tidy recipe engine: it reads the set through a Lists view,
// checks its params and returns a Resolution that either holds one refusal or a Set List payload
// (see list_editing::apply_set_list), one change line, counts and one report entry. A resolver
// never writes; the engine applies the payload.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <filesystem>

#include "core/edit/bank_editing.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/setlists/list_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/byte_view.hpp"
#include "utils/json_text.hpp"

namespace quorvex::bank_editing {

using set_tidying::Resolution;
using set_tidying::ResolveContext;

// The settings an operation may give, in the order they are collected into its payload.
inline constexpr std::array<std::string_view, 9> SLOT_SETTING_KEYS{
    "color", "comment", "font", "transpose", "holdTime", "volume", "keyboardTrack", "dynamics", "dynamicsOn"};
inline constexpr std::array<std::string_view, 6> LIST_SETTING_KEYS{"eqBypass",    "eqTrim",          "eqBands",
                                                                   "controlMode", "controlFromSlot", "slotStyle"};

// A read-only picture of the Set Lists of one set, from the file that holds them (the companion
// when the set has one). SetListError when that file holds no Set Lists or they cannot be read.
class Lists {
public:
    explicit Lists(const ResolveContext& context);
    Lists(const Lists&) = delete;  // `maps` and `data` point into the view and the context
    Lists& operator=(const Lists&) = delete;

    const ResolveContext* ctx;
    std::string file;                                        // "primary" or "companion"
    ByteView data;                                           // the context's bytes, not a copy
    list_editing::ListLayout layout;
    const std::map<std::int64_t, PcgSetListMap>& maps;       // the layout's SBK1 lists by number
    std::map<std::pair<std::int64_t, std::int64_t>, bool> used;
    Bytes empty;                                             // the empty slot record

    // The number, or SetListError "Choose a Set List." / "There is no Set List 007 in this set.".
    std::int64_t check_list(const Json& index) const;
    // The number, or SetListError "Choose a slot." / "A Set List has slots 000 to 127.".
    std::int64_t check_slot(const Json& slot) const;
    std::string list_name(std::int64_t index) const;
    std::string label(std::int64_t index) const;
    // The slot's own name, else the name of the Program or Combination a used slot plays.
    std::string slot_name(std::int64_t index, std::int64_t slot) const;
    bool is_used(std::int64_t index, std::int64_t slot) const;
    bool is_blank(std::int64_t index, std::int64_t slot) const;
    bool list_empty(std::int64_t index) const;
    bool default_named(std::int64_t index) const;
    const PcgSetListSlot& slot_of(std::int64_t index, std::int64_t slot) const;
};

// [list, slot, source list, source slot]; a negative source list writes the empty record.
struct SlotWrite {
    std::int64_t list = 0;
    std::int64_t slot = 0;
    std::int64_t source_list = -1;
    std::int64_t source_slot = -1;
    bool operator==(const SlotWrite&) const = default;
};

// The view, or none after recording the refusal {"Set Lists", the view's sentence} in `out`.
std::optional<Lists> sl_start(const ResolveContext& ctx, Resolution& out);
// {"file", "slots", then each further value that is truthy, in the order given}.
Json slots_payload(const Lists& lists, const std::vector<SlotWrite>& writes,
                   const std::vector<std::pair<std::string, Json>>& further = {});
// Writes for a new slot order of one list: entry n is the slot whose record slot n receives, or
// negative for the empty record (no write where the slot is already blank).
std::vector<SlotWrite> permutation(const Lists& lists, std::int64_t index, const std::vector<std::int64_t>& order);
std::vector<std::int64_t> used_in(const Lists& lists, std::int64_t index, const std::vector<std::int64_t>& slots);
// "slot 005", or "slot 005 (Grand Piano)" when the slot shows a name.
std::string slot_words(const Lists& lists, std::int64_t index, std::int64_t slot);
std::string label_set_list(const Json& params, const Resolution& resolution);
// Every slot of list `to` takes the slot of the same number in list `source`.
std::vector<SlotWrite> whole_list(std::int64_t to, std::int64_t source);
// Lists a and b exchange numbers: slots, name fields and settings; default names follow numbers.
Json swap_lists(const Lists& lists, std::int64_t a, std::int64_t b);
// Whether a raw slot record reads as holding a sound.
bool reads_used(ByteView record);

Resolution resolve_sl_move(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_insert(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_remove(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_swap_slots(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_copy_slots(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_clear(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_duplicate(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_rename(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_move_list(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_swap_lists(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_sort(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_slot_settings(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_settings(ResolveContext& ctx, const Json& params);
Resolution resolve_sl_assign(ResolveContext& ctx, const Json& params);

// Registers the fourteen Set List operation types with the recipe engine.
void register_list_operations();

// ---------------------------------------------------------------------------------------------
// Views of an edited set (they only read)

// {"file", "recordSize", "lists": [{"index", "name", "used", "settings", "eq"[, "slots"]}]};
// "slots" (128 entries) only when `only` names a list, which is then the only entry.
Json set_lists_view(const ResolveContext& ctx, std::optional<std::int64_t> only = std::nullopt);
// "bypassed", "custom" or "flat".
std::string eq_state(const Json& settings);

// The change lines of every operation's resolution, in recipe order.
std::vector<std::string> report_lines(const Json& recipe);
// A comparison (with any "samples" rows) in lines: at most `limit`, then one closing line. With
// `platform` ("duderu", "nautilus"), a Program or Combination is placed by the keyboard's bank name
// ("Program USER-A 005"), else by its bank number.
std::vector<std::string> compare_lines(const Json& diff, std::size_t limit = 500, std::string_view platform = {});
// {"changes", "compared", "lines", "comparedLines"}; the places named as `platform`'s keyboard
// names them, as compare_lines takes it.
Json change_report(const Json& recipe, const Json& diff, std::string_view platform = {});

struct ReadmeExtras {
    std::int64_t sample_files = 0;
    std::string ksc_name;
    std::string sample_folder;  // "" stands for the sample output's own folder name
    set_tidying::OwnScripts own_kscs;  // the set's own .KSC files and where; none: "your set's own .KSC"
    std::string checked;  // "Checked over your set …": the copy read over the set it was made from
    // The banks the copy holds as the set holds them, with why (see BankPruneReport::AsSaved).
    std::vector<std::pair<std::string, std::string>> banks_as_saved;
};
// Where the set's own folder is, that the load steps of a copy with changed samples have the user
// copy first: "Your set's own folder, to copy in step 2, is …."; "" when not known.
std::string own_folder_line(const set_tidying::OwnScripts& own);
// The readme of an edited copy, every line ended by a line feed.
std::string edited_readme(std::string_view set_name, std::string_view pcg_name, std::string_view companion_name,
                          const std::vector<std::string>& labels, const std::vector<std::string>& changes,
                          const std::vector<std::string>& compared, bool only_changed,
                          const std::vector<std::string>& kept_banks, const ReadmeExtras& extras = {});

// ---------------------------------------------------------------------------------------------
// Saving an edited copy

// The set's files as the caller already read them, with their SHA-256 digests ("" without a
// companion); the caller keeps the bytes alive.
struct SavedSources {
    ByteView primary;
    std::optional<ByteView> companion;
    std::string primary_sha, companion_sha;
};
// What a save or a report works out from a set's files as saved; kept by the caller, it serves the
// next one of exactly the same files (their digests are its key).
struct SavedAnalysis {
    struct Facts {
        set_tidying::SavedFacts primary;
        std::optional<set_tidying::SavedFacts> companion;
    };
    // Both are worked out on threads of their own; the first use waits, and a fault passes on there.
    std::shared_future<CompareSide> side_ready;
    std::shared_future<Facts> facts_ready;

    const CompareSide& side() const { return side_ready.get(); }
    const set_tidying::SavedFacts& primary() const { return facts_ready.get().primary; }
    const set_tidying::SavedFacts* companion() const {
        const auto& facts = facts_ready.get().companion;
        return facts ? &*facts : nullptr;
    }
};
// Comes back at once: the analysis reads the bytes of `files` meanwhile, which `owner` keeps
// (without an owner it is waited for before the return).
SavedAnalysis analyse_saved(const StateFiles& files, std::shared_ptr<const void> owner = nullptr);
// The sample side of an edited copy.
struct SaveEditedSamples {
    std::optional<sample_editing::ChangedFiles> files;  // set-relative path -> new bytes
    Json rows;                                          // the recipe's sample change rows
    std::string ksc_name;
};
struct SaveEditedOptions {
    std::optional<SavedSources> sources;            // else the files are read here
    SetRef set;                                     // the set they are read as files of (none: by their paths)
    std::shared_ptr<const SavedAnalysis> analysis;  // of `sources` (none: worked out here)
    // Takes the written buffers once they are written, to lend their room to the next state copy.
    std::function<void(set_tidying::FileBuffers&&)> give_back;
    std::string set_name;             // the readme's title
    set_tidying::OwnScripts own_kscs;  // the set's .KSC files and where, for the readme's load steps
    bool only_changed_banks = false;  // trim the .PCG to the changed banks
    // The sample side, for save_edited: called on the calling thread while the .PCG side is
    // settled and written, so it may use what only the caller may touch; its fault passes on
    // and nothing of the copy stays.
    std::function<SaveEditedSamples()> samples;
};
// What an edited copy's folder and files are named with after the set's own names ("MYSET_EDITED").
inline constexpr std::string_view SAVE_EDITED_SUFFIX = "_EDITED";
// An edited copy in the making. Made, it starts on a thread of its own what needs only the set's
// bytes (the kept state, settling and checking the .PCG files, writing and flushing them into a
// private stage beside the target, their comparison), so the caller can work out the sample side
// meanwhile. finish() adds the samples and the readme, moves the copy in and answers as
// save_edited does; a fault of the making passes on there. Left unfinished, it waits for its
// thread and leaves nothing behind. Everything given must outlive it.
class EditedCopy {
public:
    EditedCopy(const std::filesystem::path& source_pcg, const std::filesystem::path& companion_pcg, const Json& recipe,
               set_tidying::SaveTarget folder, const SaveEditedOptions& options,
               const set_tidying::KnownState& known = {});
    EditedCopy(const EditedCopy&) = delete;
    EditedCopy& operator=(const EditedCopy&) = delete;
    ~EditedCopy();
    Json finish(SaveEditedSamples samples);

private:
    struct Making;
    std::unique_ptr<Making> making_;
};
// Applies the recipe to the set's saved files and writes the result, its companion, any changed
// sample files and a readme into `folder`, each under a free name and never over a file. The copy
// is built aside and moved in whole: when anything fails, nothing of it stays. {"pcgPath", "companionPath",
// "readmePath", "folder", "onlyChangedBanks", "keptBanks", "note", "report", "sampleFiles",
// "sampleFolder", "ownFolderLine" (own_folder_line, with changed samples only)}. TidyError "We could not read the set's file: ..." and "We could not write the
// edited copy there: ... Choose another folder."; the recipe's own TidyErrors pass through.
// `known`, when given, may answer the state after the whole recipe (kept from earlier requests),
// which is then repaired and verified as a fresh replay is.
Json save_edited(const std::filesystem::path& source_pcg, const std::filesystem::path& companion_pcg, const Json& recipe,
                 set_tidying::SaveTarget folder, const SaveEditedOptions& options,
                 const set_tidying::KnownState& known = {});

}  // namespace quorvex::bank_editing
