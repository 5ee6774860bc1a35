// edit_my_set: Edit my set, one of the user's own imported sets edited in place.
//
// Which set is open is the project's `edit_set`, saved with the working project so it outlives
// the engine. Opening checks that the set is a DUDERU or NAUTILUS save for the keyboard the
// project builds for and that its Set Lists can be read; the edit state tells the window what it
// edits (its changes, drift, and what the file lacks of the keyboard's memory). Every edit is a
// change of the set's tidy recipe; the set's own files are never written.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/edit/bank_editing_lists.hpp"
#include "core/package/packager.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "service/context/dispatcher.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class HostContext;
class ProjectState;
class TidyService;
class ObjectViews;
struct DonorRecord;

class EditMySet {
public:
    EditMySet(HostContext& host, ProjectState& state, TidyService& tidy, ObjectViews& views)
        : host_(host), state_(state), tidy_(tidy), views_(views) {}
    void bind_handlers(Dispatcher& table);

    // The refusal of a request on a set saved again since its changes were made: the tidy's words
    // would send the user to a tidy, which the changes refuse as well. Taken back, newest first
    // (donor.edit_remove), the changes can be made again over the set as it is now.
    static constexpr std::string_view DRIFT_MESSAGE = set_tidying::EDIT_DRIFT_MESSAGE;

    // Opens the set of "packageId" (one audited, saved change) and answers its edit state.
    Json on_donor_edit_open(const Json& params);
    // {"editSet": "", "closed": the id that was open}; drops every kept tidy state.
    Json on_donor_edit_close(const Json& params);
    // The edit state of "packageId", else of the open set; the empty state when neither.
    Json on_donor_edit_state(const Json& params);

    // The set a request is about: its "packageId", else the open set, as the current package id.
    // ValueError "Open one of your sets with Edit my set first." when that leaves none.
    std::string edit_package(const Json& params) const;
    // ValueError "Open this set with Edit my set first." for an Edit my set operation type on a
    // set that is not open; every other type passes.
    void require_edit_mode(const std::string& package_id, std::string_view op_type) const;
    // {"packageId", "setName", "editSet", "open", "platform", "hasCompanion", "listsFile", "ops",
    // "drifted", "driftMessage", "partial", "tidyVersion", "changes"}.
    Json edit_state(const std::string& package_id);

    // {"packageId", then the preview of the operation}; keeps nothing.
    Json on_donor_edit_preview(const Json& params);
    // Adds the operation to the set's recipe (one audited, saved, undoable change) and keeps the
    // state after it: {"packageId", "applied", "label", "opIndex", preview}; "applied" false and
    // nothing stored when it changes nothing.
    Json on_donor_edit_apply(const Json& params);
    // The tidy listing without the Set Inspector's changes, then "editSet".
    Json on_donor_edit_list(const Json& params);
    // The tidy take-back of "opIndex" (the last change when absent), Set Inspector changes refused.
    Json on_donor_edit_remove(const Json& params);

    // Who uses chosen sounds of the edited set, or the overview of what is used.
    Json on_donor_edit_where_used(const Json& params);
    // {"packageId", then the Set List view of the edited set} (one list with "list").
    Json on_donor_edit_set_lists(const Json& params);
    // {"packageId", "setName", "changes", then the samples view of the edited set}.
    Json on_donor_edit_samples(const Json& params);
    // {"packageId", then the change report against the set as saved}.
    Json on_donor_edit_report(const Json& params);
    // Writes the edited copy into "folder" (outside the set's folder) or beside the set; audited.
    Json on_donor_edit_save(const Json& params);
    // Whether "folder" may be offered again for the next copy: {"opened": a folder stands there,
    // "savedInto": it is the very folder an edited copy was last saved into by that name, as the
    // export's folder question tells its folder (a stick's mount folder left behind is not)}.
    Json on_donor_edit_folder(const Json& params);
    // Where given identity ids now stand in the set, or the identities of chosen objects.
    Json on_donor_identities(const Json& params);

    // ---- What the edit engine reads besides the set's own buffers ---------------------------
    struct EditedSet {
        Bytes primary;  // after the set's recipe
        std::optional<std::string> uuid;
        std::string name;
    };
    // The imported set's primary .PCG as its own recipe edits it; none for an empty id or a set
    // that cannot be found. TidyDrift, TidyError and read faults pass on. The last one is kept.
    std::shared_ptr<const EditedSet> edit_donor(std::string_view package_id);
    // The folder of kept replacement samples: "edit_my_set_samples" in the data folder.
    std::filesystem::path edit_sample_folder() const;
    // The set's sample inventory from its file records and its sample view; none for a set
    // without .KMP and .KSF records or a record the engine does not hold. The last one is kept.
    std::shared_ptr<const sample_editing::SetSamples> edit_sample_set(const DonorRecord& donor);
    // The parameters a "replaceSample" with a "wav" is resolved with: the replacement built once
    // per WAV stamp, number and loop, then kept in the store (`keep`) or staged in memory; "stored"
    // and "sourceName" set, "wav" gone. Every other operation's parameters come back as given.
    Json edit_stage_sample(const DonorRecord& donor, std::string_view op_type, const Json& op_params, bool keep);
    // {"packageId", "applied": false, empty "changes", "counts", "warnings", one "refused" row
    // "Replace sample" with the fault's words, "doesSomething": false, "info": {}}.
    static Json edit_sample_refusal(const std::string& package_id, const std::exception& fault);
    // The reader of kept replacements that also sees the sample staged by a preview.
    sample_editing::StoreReader store_reader() const;

    // The state of the identities of one set: its library fingerprint and map.
    std::string library_fingerprint(const std::string& package_id, const Json& recipe);

private:
    struct Resolved {
        std::string package_id;
        std::string set_name;
        Json recipe;                        // the set's recipe before the operation
        set_tidying::FileBuffers buffers;   // the set after that recipe
        set_tidying::MadeOp made;
    };
    // The request's set, its recipe and state, and the operation made on them (tried into `trial`);
    // none when staging the replacement sample was refused, with the refusal reply in `refusal`.
    std::optional<Resolved> resolve(const Json& params, set_tidying::FileBuffers* trial, bool keep, Json& refusal);

    struct Edited {
        std::string package_id;
        const DonorRecord* donor = nullptr;
        std::string primary;
        std::string companion;
        Json recipe;
        std::shared_ptr<const Bytes> pcg;
        std::shared_ptr<const Bytes> companion_bytes;
        std::string pcg_sha, companion_sha;
        set_tidying::FileBuffers buffers;
        set_tidying::BufferKeys keys;  // of the buffers
        Json ops;
    };
    // The request's set as edited: sources, recipe and state (drift refused); without
    // `with_state`, no buffers.
    Edited edited(const Json& params, bool with_state = true);
    set_tidying::ResolveContext edited_context(Edited& work);  // takes the work's buffers
    // What a report or save works out from the set's files as saved, kept for the next one of the
    // same files (a report is made before a save; a save may follow another).
    std::shared_ptr<const bank_editing::SavedAnalysis> saved_analysis(const Edited& work,
                                                                      const bank_editing::StateFiles& files);

    HostContext& host_;
    ProjectState& state_;
    TidyService& tidy_;
    ObjectViews& views_;

    // Path, file identity and recipe text -> the edited set made for them.
    using DonorKey = std::tuple<std::string, FileIdentity, std::string>;
    std::optional<std::pair<DonorKey, std::shared_ptr<const EditedSet>>> edit_donor_cache_;
    struct SampleKey {
        std::string package_id;
        std::uint64_t view = 0;
        std::size_t kmps = 0, ksfs = 0;
        std::vector<std::pair<std::string, std::optional<FileIdentity>>> kscs;
        std::optional<std::string> uuid;
        bool operator==(const SampleKey&) const = default;
    };
    std::optional<std::pair<SampleKey, std::shared_ptr<const sample_editing::SetSamples>>> edit_sample_sets_;
    // The picked file's name (the sample is named by it), its descriptor's identity, number, loop.
    using BuiltKey = std::tuple<std::string, FileIdentity, std::int64_t, bool>;
    std::optional<std::pair<BuiltKey, Bytes>> edit_built_;
    std::optional<sample_editing::StagedMap> edit_staged_;
    // The files' digests ("-" for no companion) -> their analysis.
    std::optional<std::pair<std::string, std::shared_ptr<const bank_editing::SavedAnalysis>>> saved_analysis_;
    // The folders copies were saved into last, by the identity each had then (output_folder_identity),
    // newest last: a folder is the one saved into however its name is spelt.
    std::deque<OutputFolderIdentity> copy_folders_;
};

}  // namespace quorvex
