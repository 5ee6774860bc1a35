/*
 * Serves the donor.edit_* requests, through which a user opens one of their own sets and edits it
 * as a list of operations. An applied edit is appended to the recipe the project keeps under the
 * set's package id; apply itself does not rewrite the set's file. Preview and apply share one
 * path, resolve, which rebuilds the set's present state through the tidy service and makes the
 * operation on top of it. The tidy service shares the same recipe, so entries whose origin is
 * SET_INSPECTOR are left out of what is listed and counted here. The handlers ask for a session
 * before they touch the project.
 */
#include "service/edit/edit_my_set.hpp"

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/edit/bank_editing.hpp"
#include "core/platform/model_profile.hpp"
#include "core/sets/scanner.hpp"
#include "core/setlists/list_editing.hpp"
#include "core/tidy/space_tidying.hpp"
#include "models/recipe_types.hpp"
#include "parsers/set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/tidy/tidy_service.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

// Gives a null value when params is no object or has no packageId, so callers can treat a request
// without parameters like one that names no package.
Json package_param(const Json& params) {
    return params.is_object() && params.contains("packageId") ? params["packageId"] : Json();
}

// Falsy values and text made only of blanks both end as an empty string, which callers read as
// "none named": a packageId of "  " falls back on the open set just as a missing one does.
std::string trimmed_text(const Json& value) { return json_truthy(value) ? strip_unicode(json_str(value)) : std::string(); }

// The files of the set the request edits are looked at again, no other set's; the refreshing logs
// its own faults.
void refresh_identities(ProjectState& state, const Json& params) {
    // The package named in the request wins over the open set. Unlike edit_package, nothing is
    // thrown when both are empty; the empty id simply goes on to the lookup.
    std::string package = trimmed_text(package_param(params));
    if (package.empty()) package = state.project().edit_set;
    LoadedSets& sets = state.sets();
    sets.check_set_files(sets.set_of_package(sets.current_package(Json(package))));
}

}  // namespace

// The handlers and the tidy hooks registered here capture this, so the EditMySet must outlive both
// the dispatcher's table and the tidy service's use of the hooks.
void EditMySet::bind_handlers(Dispatcher& table) {
    // Every request but the taking back, which serves a set saved again, words its refusal so.
    const auto bind = [&](std::string_view method, Json (EditMySet::*handler)(const Json&)) {
        // handler is captured by value because the stored lambda is called long after bind has
        // returned.
        table.add(method, [this, handler](const Json& params) {
            try {
                return (this->*handler)(params);
            } catch (const TidyDrift&) {
                // The type stays TidyDrift, so code that tells drift by type still catches it;
                // only the wording changes.
                throw TidyDrift(std::string(DRIFT_MESSAGE));
            }
        });
    };
    bind("donor.edit_open", &EditMySet::on_donor_edit_open);
    bind("donor.edit_close", &EditMySet::on_donor_edit_close);
    bind("donor.edit_state", &EditMySet::on_donor_edit_state);
    bind("donor.edit_preview", &EditMySet::on_donor_edit_preview);
    bind("donor.edit_apply", &EditMySet::on_donor_edit_apply);
    bind("donor.edit_list", &EditMySet::on_donor_edit_list);
    table.bind("donor.edit_remove", *this, &EditMySet::on_donor_edit_remove);
    bind("donor.edit_where_used", &EditMySet::on_donor_edit_where_used);
    bind("donor.edit_set_lists", &EditMySet::on_donor_edit_set_lists);
    bind("donor.edit_samples", &EditMySet::on_donor_edit_samples);
    bind("donor.edit_report", &EditMySet::on_donor_edit_report);
    bind("donor.edit_save", &EditMySet::on_donor_edit_save);
    bind("donor.edit_folder", &EditMySet::on_donor_edit_folder);
    bind("donor.identities", &EditMySet::on_donor_identities);
    // These hooks let the tidy service read the edited form of a set. An empty donor result means
    // there is no edited form; otherwise the bytes are returned by value, since the shared pointer
    // is let go when the lambda ends.
    tidy_.set_edit_hooks(TidyService::EditHooks{
        .donor = [this](std::string_view package_id) -> std::optional<Bytes> {
            const std::shared_ptr<const EditedSet> edited = edit_donor(package_id);
            if (!edited) return std::nullopt;
            return edited->primary;
        },
        .sample_set = [this](const DonorRecord& donor) { return edit_sample_set(donor); },
        .sample_store = [this]() { return store_reader(); },
    });
}

// Picks the request's package, then the project's open set, and maps the choice to its current id.
// The empty check comes after the mapping, so an id that maps to nothing is refused with the same
// message as no id at all.
std::string EditMySet::edit_package(const Json& params) const {
    std::string package = trimmed_text(package_param(params));
    if (package.empty()) package = state_.project().edit_set;
    package = state_.sets().current_package(Json(package));
    if (package.empty()) throw ValueError("Open one of your sets with Edit my set first.");
    return package;
}

void EditMySet::require_edit_mode(const std::string& package_id, std::string_view op_type) const {
    tidy_.require_edit_mode(package_id, op_type);
}

// The checks run from "is the file there" to "can its lists be read", and the project is changed
// only once they have all passed. A refused open therefore leaves the previously open set as it
// was.
Json EditMySet::on_donor_edit_open(const Json& params) {
    host_.sessions().require_session();
    // Must come before tidy_sources, so that the sources are looked up after the set's files have
    // been checked again.
    refresh_identities(state_, params);
    const TidySources sources = state_.sets().tidy_sources(package_param(params));
    const std::string& name = sources.donor->name;
    // A file that is gone, or that is no ordinary file, is told as such: asked for its keyboard
    // first, it would only be "no save we can edit".
    try {
        (void)open_set_file(set_ref_of(*sources.donor), LoadedSets::primary_pcg(*sources.donor), set_file_cap(SetFileKind::Pcg));
    } catch (const FileError& fault) {
        // ENOENT is a missing file and ENOTDIR a path that runs through something that is no
        // folder; both mean "gone". Another error, such as EACCES, passes on unchanged, since
        // telling the user to put the file back would mislead.
        if (fault.error_number() != ENOENT && fault.error_number() != ENOTDIR) throw;
        const fs::path file(sources.main_pcg);
        throw ValueError("'" + name + "' cannot be opened: its file " + file.filename().string() + " is no longer in " +
                         file.parent_path().string() + ". Put the file back there, or import the set again.");
    } catch (const FileRefusal& refusal) {
        throw ValueError("We could not read the set's file: " + std::string(refusal.what()));
    }
    const SetFileAt main = set_file_of(*sources.donor, sources.main_pcg);
    const std::string model = detect_model_profile(main.name, main.set);
    if (model != MODEL_DUDERU && model != MODEL_NAUTILUS)
        throw ValueError("'" + name + "' is not a DUDERU or NAUTILUS save we can edit.");
    const std::string target = target_platform(state_.project().output.target_device);
    // Only the two editable models get this far. A NAUTILUS set, for example, is refused while the
    // project builds for a DUDERU.
    if (model != target)
        throw ValueError("'" + name + "' is a " + platform_label(model) + " set, and you are building for a " +
                         platform_label(target) + ". Change 'Building for', or choose a set saved on that keyboard.");
    try {
        // Set lists may live in a companion file; an empty name means they are read from the
        // primary file instead.
        const std::string companion = set_list_companion(*sources.donor);
        const SetFileBytes lists(set_ref_of(*sources.donor), companion.empty() ? LoadedSets::primary_pcg(*sources.donor) : companion,
                                 SetFileKind::Pcg);
        // Building the layout is the test itself: a file that cannot be read as lists throws here,
        // and the result is then dropped.
        const list_editing::ListLayout layout{ByteView(lists.bytes())};
        (void)layout;
    } catch (const std::exception& fault) {
        // Only faults that speak of the file or its content are reworded for the user. Anything
        // else is rethrown as it is, so a programming error is not passed off as a bad save.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault) && !dynamic_cast<const FileRefusal*>(&fault))
            throw;
        // Nesting keeps the original exception reachable behind the friendlier message.
        std::throw_with_nested(ValueError("We could not read '" + name + "' as the keyboard saved it: " + fault.what()));
    }
    state_.audited_change("donor_edit_open",
                          OpRefs{.summary = "Opened '" + name + "' in Edit my set", .target_ref = "SET " + sources.package_id},
                          [&](const std::string&) -> std::optional<std::string> {
                              Project& project = state_.project();
                              project.edit_set = sources.package_id;
                              project.touch();
                              return std::nullopt;
                          });
    // Built after the change, so "open" in the answer is compared with the edit_set just written.
    return edit_state(sources.package_id);
}

Json EditMySet::on_donor_edit_close(const Json& params) {
    host_.sessions().require_session();
    refresh_identities(state_, params);
    // A copy, not a reference: the change below clears edit_set, and the answer still has to name
    // the set that was closed.
    const std::string closed = state_.project().edit_set;
    // Closing with nothing open is not refused; it is recorded with "-" in place of a package id.
    state_.audited_change("donor_edit_close",
                          OpRefs{.summary = "Closed Edit my set", .target_ref = "SET " + (closed.empty() ? std::string("-") : closed)},
                          [&](const std::string&) -> std::optional<std::string> {
                              Project& project = state_.project();
                              project.edit_set.clear();
                              project.touch();
                              return std::nullopt;
                          });
    // Runs only when the change went through; if audited_change throws, the kept states remain.
    tidy_.drop_kept_states();
    return Json{{"editSet", ""}, {"closed", closed}};
}

Json EditMySet::on_donor_edit_state(const Json& params) {
    host_.sessions().require_session();
    // Looks for a package before calling edit_package, which would throw. Asking for the state
    // with no set open is an ordinary question and gets an empty answer.
    std::string asked = trimmed_text(package_param(params));
    if (asked.empty()) asked = strip_unicode(state_.project().edit_set);
    if (asked.empty())
        return Json{{"editSet", ""}, {"packageId", ""}, {"open", false}, {"ops", Json::array()}, {"changes", 0}};
    return edit_state(edit_package(params));
}

// Joins three sources: the tidy service's listing for the rows and the drift flag, the rebuilt
// state for what the file lacks, and the project's stored recipe for the number of changes.
Json EditMySet::edit_state(const std::string& package_id) {
    const TidySources sources = state_.sets().tidy_sources(Json(package_id));
    const Json& recipes = state_.project().tidy();
    Json stored = Json::object();
    // Looked up by the resolved id, the key under which apply stores. A missing or malformed entry
    // leaves an empty object, which later counts as 0 changes.
    if (recipes.is_object())
        if (auto found = recipes.find(sources.package_id); found != recipes.end() && found->is_object()) stored = *found;

    const Json listing = tidy_.on_donor_tidy_list(Json{{"packageId", sources.package_id}});
    Json ops = Json::array();
    for (const Json& row : listing["ops"])
        if (!(row.is_object() && row.contains("origin") && row["origin"] == SET_INSPECTOR)) ops.push_back(row);
    const bool drifted = listing["drifted"] == true;

    Json partial = Json::array();
    // A drifted recipe no longer fits the file, so no state is rebuilt from it and partial stays
    // empty.
    if (!drifted) {
        try {
            Json recipe = tidy_.tidy_recipe(sources.package_id, sources.main_pcg, sources.companion_pcg);
            TidyService::State state = tidy_.tidy_state(sources.package_id, recipe, sources.main_pcg, sources.companion_pcg);
            const Json recipe_ops = recipe.is_object() && recipe.contains("ops") && recipe["ops"].is_array() ? recipe["ops"]
                                                                                                              : Json::array();
            set_tidying::ResolveContext ctx =
                tidy_.context_factory(*sources.donor, sources.main_pcg)(std::move(state.buffers), recipe_ops, state.keys);
            // Has to read the context before keep_index below takes it away.
            for (const std::string& missing :
                 space_tidying::missing_for(ctx, {"Program", "Combination", "DrumKit", "WaveSequence"}))
                partial.push_back(missing);
            set_tidying::keep_index(std::move(ctx));
        } catch (const std::exception& fault) {
            if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
            partial = Json::array();  // what the file lacks stays untold rather than failing the state
        }
    }

    // Counted by the same rule as the rows above: four stored operations, one of them from the set
    // inspector, give 3.
    std::int64_t changes = 0;
    if (stored.contains("ops") && stored["ops"].is_array())
        for (const Json& change : stored["ops"])
            if (origin(change) != SET_INSPECTOR) ++changes;
    const std::string& edit_set = state_.project().edit_set;
    const SetFileAt main = set_file_of(*sources.donor, sources.main_pcg);
    // The set asked about need not be the open one: asking for B while A is open gives editSet A
    // and open false.
    return Json{{"packageId", sources.package_id},
                {"setName", sources.donor->name},
                {"editSet", edit_set},
                {"open", edit_set == sources.package_id},
                {"platform", detect_model_profile(main.name, main.set)},
                {"hasCompanion", !sources.companion_pcg.empty()},
                {"listsFile", sources.companion_pcg.empty() ? "primary" : "companion"},
                {"ops", std::move(ops)},
                {"drifted", drifted},
                {"driftMessage", drifted ? std::string(DRIFT_MESSAGE) : std::string()},
                {"partial", std::move(partial)},
                {"tidyVersion", TIDY_VERSION},
                {"changes", changes}};
}

// ---------------------------------------------------------------------------------------------
// Previewing, applying, listing and taking back edits

std::optional<EditMySet::Resolved> EditMySet::resolve(const Json& params, set_tidying::FileBuffers* trial, bool keep,
                                                     Json& refusal) {
    // Shared by preview and apply. An empty result means the sample was refused and refusal holds
    // the answer to send; other failures throw. keep decides whether a staged sample outlives the
    // call, and trial, which may be null, is passed on to make_op.
    Resolved out;
    out.package_id = edit_package(params);
    auto [type, op_params] = TidyService::tidy_op_params(params);
    require_edit_mode(out.package_id, type);
    const TidySources sources = state_.sets().tidy_sources(Json(out.package_id));
    // From here on the id is the one the sources carry, because recipes are stored and looked up
    // under it.
    out.package_id = sources.package_id;
    out.set_name = sources.donor->name;
    out.recipe = tidy_.tidy_recipe(sources.package_id, sources.main_pcg, sources.companion_pcg);
    TidyService::State state = tidy_.tidy_state(sources.package_id, out.recipe, sources.main_pcg, sources.companion_pcg);
    out.buffers = std::move(state.buffers);
    Json staged;
    try {
        // Runs before make_op, which is given the parameters returned here rather than the
        // request's own.
        staged = edit_stage_sample(*sources.donor, type, op_params, keep);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
        refusal = edit_sample_refusal(out.package_id, fault);
        return std::nullopt;
    }
    // A staged sample lives only while this one operation is resolved.
    struct Unstage {
        // A reference, so the reset reaches the member edit_staged_. Being done in a destructor,
        // it also happens when make_op throws.
        std::optional<sample_editing::StagedMap>& staged;
        bool active;
        ~Unstage() {
            if (active) staged.reset();
        }
    } unstage{edit_staged_, !keep};
    const Json ops = out.recipe.is_object() && out.recipe.contains("ops") && out.recipe["ops"].is_array() ? out.recipe["ops"]
                                                                                                          : Json::array();
    // The context holds the state while the operation is made, and hands it back unchanged.
    set_tidying::ResolveContext ctx =
        tidy_.context_factory(*sources.donor, sources.main_pcg)(std::move(out.buffers), ops, std::move(state.keys));
    out.made = set_tidying::make_op(ctx, type, staged, trial);
    // The buffers must be taken out before the next line moves the context away, or the caller
    // would be left without them.
    out.buffers = std::move(ctx.buffers);
    set_tidying::keep_index(std::move(ctx));
    return out;
}

Json EditMySet::on_donor_edit_preview(const Json& params) {
    host_.sessions().require_session();
    Json refusal;
    // With no trial and keep false, a preview leaves neither a stored operation nor a staged
    // sample behind.
    std::optional<Resolved> resolved = resolve(params, nullptr, false, refusal);
    if (!resolved) return refusal;
    Json out = Json{{"packageId", resolved->package_id}};
    const Json preview = set_tidying::preview_json(resolved->made.resolution);
    // Copied in last, so a key of the preview replaces one of the same name already in the answer.
    for (const auto& [key, value] : preview.items()) out[key] = value;
    // Apply hands its buffers over through keep_trial instead.
    tidy_.give_back(std::move(resolved->buffers));
    return out;
}

Json EditMySet::on_donor_edit_apply(const Json& params) {
    host_.sessions().require_session();
    refresh_identities(state_, params);
    set_tidying::FileBuffers trial;
    Json refusal;
    const std::optional<Resolved> resolved = resolve(params, &trial, true, refusal);
    if (!resolved) return refusal;
    const set_tidying::MadeOp& made = resolved->made;
    const Json preview = set_tidying::preview_json(made.resolution);
    Json out = Json{{"packageId", resolved->package_id}};
    // An operation that would change nothing is not stored and leaves no audited step; the caller
    // sees applied false along with the preview.
    if (!made.resolution.does_something()) {
        out["applied"] = false;
        for (const auto& [key, value] : preview.items()) out[key] = value;
        return out;
    }
    const std::string summary = json_str(made.entry["label"]) + " in '" + resolved->set_name + "'";
    // Works on a separate copy, because keep_trial below needs the recipe both as it was before
    // the edit and as it is after.
    Json stored = parse_json(dump_json_compact(resolved->recipe));
    Json ops = stored.is_object() && stored.contains("ops") && stored["ops"].is_array() ? stored["ops"] : Json::array();
    ops.push_back(made.entry);
    stored["ops"] = std::move(ops);
    // Comes after the new entry is added and before the recipe is stored, so the project receives
    // the synced form.
    TidyService::sync_replaceable(stored);
    state_.audited_change("donor_edit_apply", OpRefs{.summary = summary, .target_ref = "SET " + resolved->package_id},
                          [&](const std::string&) -> std::optional<std::string> {
                              Project& project = state_.project();
                              // The whole map is copied and one entry replaced, which keeps the
                              // recipes of other sets. A value that is no object is replaced by a
                              // fresh map.
                              Json recipes = project.tidy().is_object() ? project.tidy() : Json::object();
                              recipes[resolved->package_id] = stored;
                              project.set_tidy(std::move(recipes));
                              project.touch();
                              return summary;
                          },
                          StepPlace{resolved->package_id, resolved->set_name, "editMySet"});
    // Called only once the project holds the new recipe, so a failed change never leaves a kept
    // state that is ahead of it.
    tidy_.keep_trial(resolved->package_id, resolved->recipe, resolved->buffers, stored, made.entry, made.resolution,
                     std::move(trial));
    out["applied"] = true;
    out["label"] = summary;
    // Counts every stored operation, the set inspector's included. With four entries stored the
    // new one is 3, even if donor.edit_list shows fewer rows.
    out["opIndex"] = static_cast<std::int64_t>(stored["ops"].size()) - 1;
    for (const auto& [key, value] : preview.items()) out[key] = value;
    return out;
}

Json EditMySet::on_donor_edit_list(const Json& params) {
    host_.sessions().require_session();
    Json listing = tidy_.on_donor_tidy_list(Json{{"packageId", edit_package(params)}});
    Json ops = Json::array();
    for (const Json& row : listing["ops"])
        if (!(row.is_object() && row.contains("origin") && row["origin"] == SET_INSPECTOR)) ops.push_back(row);
    listing["ops"] = std::move(ops);
    listing["editSet"] = state_.project().edit_set;
    // The key is present only on drift, whereas edit_state always sends it and leaves it empty
    // otherwise.
    if (listing["drifted"] == true) listing["driftMessage"] = std::string(DRIFT_MESSAGE);
    return listing;
}

Json EditMySet::on_donor_edit_remove(const Json& params) {
    host_.sessions().require_session();
    // A missing index is passed on as null and left to the tidy service to judge.
    const Json index = params.is_object() && params.contains("opIndex") ? params["opIndex"] : Json();
    // edit_package runs first, so with no set named or open the request is refused before the tidy
    // service is asked to remove anything.
    return tidy_.on_donor_tidy_remove(Json{{"packageId", edit_package(params)}, {"opIndex", index}, {"editOnly", true}});
}

}  // namespace quorvex
