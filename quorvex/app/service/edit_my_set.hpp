// edit_my_set: Edit my set, one of the user's own imported sets edited in place.
//
// Which set is open is the project's `edit_set`, saved with the working project so it outlives
// the engine. Opening checks that the set is a DUDERU or NAUTILUS save for the keyboard the
// project builds for and that its Set Lists can be read; the edit state tells the window what it
// edits (its changes, drift, and what the file lacks of the keyboard's memory). Every edit is a
// change of the set's tidy recipe; the set's own files are never written.
#pragma once

#include <string>
#include <string_view>

#include "core/tidy/set_tidying.hpp"
#include "service/dispatcher.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

class HostContext;
class ProjectState;
class TidyService;

class EditMySet {
public:
    EditMySet(HostContext& host, ProjectState& state, TidyService& tidy) : host_(host), state_(state), tidy_(tidy) {}
    void bind_handlers(Dispatcher& table);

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

private:
    struct Resolved {
        std::string package_id;
        std::string set_name;
        Json recipe;                        // the set's recipe before the operation
        set_tidying::FileBuffers buffers;   // the set after that recipe
        set_tidying::MadeOp made;
    };
    // The request's set, its recipe and state, and the operation made on them (tried into `trial`).
    Resolved resolve(const Json& params, set_tidying::FileBuffers* trial);

    HostContext& host_;
    ProjectState& state_;
    TidyService& tidy_;
};

}  // namespace quorvex
