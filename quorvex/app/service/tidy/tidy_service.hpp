// tidy_service: the tidy panels' requests over one imported set and its recipe.
//
// A tidy request names its set by package id. The service finds the set's files and its recipe,
// works out the set's state after the recipe (keeping the last few states, so a request that only
// appends a change applies just that change), builds the context an operation is resolved
// against, and previews or applies one operation. An applied operation is appended to a copy of
// the recipe, stored in the project as one audited, saved and undoable change; the set's own
// files are never written.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "parsers/set_files.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/context/dispatcher.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"

namespace quorvex {

class HostContext;
class ProjectState;
struct DonorRecord;
struct TidySources;

// A set's .PCG read under the set-file rule (an ordinary file within its kind's cap, opened without
// blocking), or the request's refusal in the system's words, naming a file it will not read. The
// file is read as a file of `set` (none: by its path).
Bytes read_for_tidy(const std::string& path, const SetRef& set = {});
// The same from one descriptor, with the identity that descriptor gives (none when the file moved
// while it was read): for a cache keyed by the file its bytes came from.
SetFileRead read_for_tidy_once(const std::string& path, const SetRef& set);
// The refusal of a set's file (a link leading out of its folder, no ordinary file) as read_for_tidy
// tells it, the refusal nested; for use while it is being handled.
[[noreturn]] void refuse_set_file_read(const FileRefusal& fault);

class TidyService {
public:
    TidyService(HostContext& host, ProjectState& state) : host_(host), state_(state) {}

    void bind_handlers(Dispatcher& table);

    // {"packageId", then the preview of the operation}; changes nothing.
    Json on_donor_tidy_preview(const Json& params);
    // {"packageId", "applied": false, preview} when the operation changes nothing; else
    // {"packageId", "applied": true, "label", "opIndex", preview} after storing it.
    Json on_donor_tidy_apply(const Json& params);
    // on_donor_tidy_apply for a change the main window asks for: its undo step names no window.
    Json apply_from_main_window(const Json& params);

    // The operation type (trimmed) and its parameters: "op"'s "params" when that is an object,
    // else every member of "op" but "type". ValueError "Choose what to tidy first.".
    static std::pair<std::string, Json> tidy_op_params(const Json& params);
    // {"packageId", "ops" (recipe_summary rows), "drifted", "driftMessage", "hasCompanion"};
    // reads two digests at most and changes nothing.
    Json on_donor_tidy_list(const Json& params);
    // Takes back the change at "opIndex" (the last when missing or null), making every later one
    // again without it: one audited, saved, undoable change. {"packageId", "removed", "ops", "notes"}.
    Json on_donor_tidy_remove(const Json& params);
    // {"packageId", "platform", "banks", "missing"} of the set after its recipe.
    Json on_donor_tidy_banks(const Json& params);
    // {"packageId", "groups", "warnings", "blind", "recipeOps", "drifted", "driftMessage", "tidyVersion"}.
    Json on_donor_tidy_duplicates(const Json& params);
    // Writes the tidied copy into "folder" (outside the set's folder) or beside the set:
    // {"packageId", "pcgPath", "companionPath", "readmePath", "folder"}.
    Json on_donor_tidy_save(const Json& params);
    // What a saved copy starts from instead of applying the recipe again: the kept state of the
    // set's files with those digests after the whole recipe, when the save reads the companion
    // the kept states hold (`companion_read`, the set's companion or "").
    set_tidying::KnownState known_state(const std::string& package_id, const std::string& companion_pcg, const Json& recipe,
                                        const std::string& companion_read);
    // Rewrites the recipe's "replaceable" from the marks its changes leave.
    static void sync_replaceable(Json& recipe);

    // The set's stored recipe (a copy), else a new one over its files.
    Json tidy_recipe(const std::string& package_id, const std::string& primary, const std::string& companion) const;

    struct State {
        std::shared_ptr<const Bytes> pcg;        // as saved; shared with the service's last reads
        std::shared_ptr<const Bytes> companion;  // null without one
        std::string pcg_sha, companion_sha;      // their SHA-256 digests ("" without a companion)
        set_tidying::FileBuffers buffers;        // after every change of the recipe; the caller's own
        set_tidying::BufferKeys keys;            // buffer_keys of those buffers, kept with them
    };
    // One set as a request finds it: its sources, its recipe and its state after that recipe.
    struct Frame {
        std::string package_id;
        const DonorRecord* donor = nullptr;
        std::string primary;
        std::string companion;
        Json recipe;
        State state;
    };
    // The frame of the set a package id names (re-imports followed); drift and read faults refused.
    // Without `with_state` its state holds the files alone (no buffers are made or copied).
    Frame frame_of(const Json& package_id, bool with_state = true);

    // The set's files and its state after `recipe`. A recipe without changes is stamped with the
    // files' digests; one with changes is refused with TidyDrift when the files changed since.
    // ValueError "We could not read the set's file: ..." when a file cannot be read.
    State tidy_state(const std::string& package_id, Json& recipe, const std::string& primary,
                     const std::string& companion, bool with_state = true);

    // What Edit my set lends every context: another set's edited .PCG, and for a set open in Edit
    // my set (or whose recipe edits its samples) the sample inventory and the replacement store.
    struct EditHooks {
        std::function<std::optional<Bytes>(std::string_view package_id)> donor;
        std::function<std::shared_ptr<const sample_editing::SetSamples>(const DonorRecord& donor)> sample_set;
        std::function<sample_editing::StoreReader()> sample_store;
    };
    void set_edit_hooks(EditHooks hooks) { edit_hooks_ = std::move(hooks); }

    // The maker of one context over buffers after `ops`; `keys`, when given, are their buffer_keys.
    struct ContextMaker {
        std::function<set_tidying::ResolveContext(set_tidying::FileBuffers, const Json&, set_tidying::BufferKeys)> make;
        set_tidying::ResolveContext operator()(set_tidying::FileBuffers buffers, const Json& ops,
                                               set_tidying::BufferKeys keys = {}) const {
            return make(std::move(buffers), ops, std::move(keys));
        }
    };
    // Gathers once what every context of the set shares (its placed objects, the other sets'
    // files, the Init records found so far) and returns the maker of one context.
    ContextMaker context_factory(const DonorRecord& donor, const std::string& primary);

    // Keeps `trial` (the buffers after `op`, tried on `buffers`, the state of `recipe`) as the state
    // of `stored`, when the front kept state is that very state of the set; else changes nothing.
    // The trial is taken only when kept.
    void keep_trial(const std::string& package_id, const Json& recipe, const set_tidying::FileBuffers& buffers,
                    const Json& stored, const Json& op, const set_tidying::Resolution& resolution,
                    set_tidying::FileBuffers&& trial);
    // ValueError "Open this set with Edit my set first." for an Edit my set operation type on a
    // set that is not the one open in Edit my set; every other type passes.
    void require_edit_mode(const std::string& package_id, std::string_view op_type) const;
    // Forgets the kept states, the Init-record memos and what the contexts share (a project was replaced).
    void drop_kept_states();
    // Hands back buffers a request is done with, so that a later copy reuses their allocations.
    void give_back(set_tidying::FileBuffers&& buffers) { share_->give(std::move(buffers)); }
    std::size_t kept_states() const noexcept { return states_.size(); }

    static constexpr std::size_t TIDY_STATES_KEPT = 3;

private:
    Json apply(const Json& params, bool in_duplicates_window);
    struct KeptState {
        std::vector<Json> base;  // package id, .PCG digest, companion digest, version, recorded digests
        std::vector<std::string> ops;
        set_tidying::FileBuffers buffers;  // never changed once kept: handed out as copies
        set_tidying::BufferKeys keys;      // worked out once, when kept
    };
    // Session, sources, recipe and state, in that order.
    Frame frame(const Json& params);
    // The resolve context of the set after its whole recipe (the frame's steps and its context).
    set_tidying::ResolveContext tidied_context(Frame& work);  // takes the frame's buffers
    // The project's stored recipe of the set (a copy), or none when it holds no changes.
    std::optional<Json> stored_changes(const std::string& package_id) const;
    void keep(KeptState state);
    // A set file's bytes and digest, read again only when the file's identity changed.
    struct ReadFile {
        std::string path;
        FileIdentity identity;
        std::shared_ptr<const Bytes> bytes;
        std::string sha;
    };
    ReadFile read_once(const std::string& path, const SetFileAt& file);
    // The buffers after `recipe` from the kept state of `base` with the longest prefix of its
    // changes (made afresh from the files' bytes when none), that state kept.
    set_tidying::FileBuffers state_of(const std::vector<Json>& base, const Json& recipe, ByteView pcg,
                                      std::optional<ByteView> companion, set_tidying::BufferKeys* keys = nullptr);

    HostContext& host_;
    ProjectState& state_;
    EditHooks edit_hooks_;
    std::vector<KeptState> states_;  // most recently used first
    std::vector<ReadFile> reads_;    // most recently read first, a few
    // Init records found per (kind, tag, size), for one group of unchanged .PCG files.
    using InitKey = std::tuple<std::string, std::string, std::int64_t>;
    std::optional<std::pair<std::vector<FileIdentity>, std::shared_ptr<std::map<InitKey, std::optional<Bytes>>>>>
        init_memo_;
    // The known Init records of the set's and the other sets' files, for one group of unchanged files
    // (by path and identity); none until asked for.
    using KnownSlot = std::optional<std::shared_ptr<const slot_occupancy::KnownInits>>;
    std::optional<std::pair<std::pair<std::vector<std::string>, std::vector<FileIdentity>>, std::shared_ptr<KnownSlot>>>
        known_memo_;
    // What the contexts made here share: memos by content and spare buffers.
    std::shared_ptr<set_tidying::ContextShare> share_ = std::make_shared<set_tidying::ContextShare>();
};

}  // namespace quorvex
