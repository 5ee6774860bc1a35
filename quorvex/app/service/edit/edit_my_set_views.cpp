// Edit my set: what the window shows of the edited set (who uses what, its Set Lists and samples,
// the comparison with the set as saved, the identities of its objects) and the edited copy.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/export/write_places.hpp"
#include "core/edit/bank_editing.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/edit/edit_context.hpp"
#include "core/objects/edit_item.hpp"
#include "core/objects/object_fingerprint.hpp"
#include "core/platform/model_profile.hpp"
#include "models/recipe_types.hpp"
#include "core/setlists/list_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "models/project_schema.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/export/export_service.hpp"
#include "service/context/host_context.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/tidy/tidy_service.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// How many folders copies were saved into stay known as such.
constexpr std::size_t KEPT_COPY_FOLDERS = 8;

// Null, an empty string and other falsy values give the same empty text as a string of blanks, so
// callers need one test for "nothing given".
std::string views_trimmed(const Json& value) { return json_truthy(value) ? strip_unicode(json_str(value)) : std::string(); }

// "7", " 7 " and 7 name Set List 7; anything else names none (-1).
std::int64_t views_safe_int(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A float counts when it is whole: 7.0 gives 7, while 7.5 is cut to 7, no longer matches
        // and gives -1.
        return number == static_cast<double>(static_cast<std::int64_t>(number)) ? static_cast<std::int64_t>(number) : -1;
    }
    const std::string text = strip_unicode(json_str(value));
    if (text.empty()) return -1;
    // One leading sign is allowed and the rest must be digits: "+7" passes, a lone "-" and "7a" do
    // not. A negative number such as "-3" is returned as it stands.
    std::size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (at == text.size() || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                          [](unsigned char c) { return std::isdigit(c) != 0; }))
        return -1;
    // Text made of digits can still be too long for the type; std::stoll then throws, and the
    // value names no list.
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// The characters go through unsigned char because std::tolower is undefined for negative values,
// which plain char may hold for bytes outside ASCII.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The script the readme tells the user to load: the one named like the .PCG, else the first.
std::string script_to_load(const sample_editing::SetSamples& samples, const std::string& pcg_path) {
    // Names are compared without folder, ending or case: "Sets/Live.PCG" gives "live", which a
    // script "LIVE.KSC" matches.
    const std::string stem = lowered(fs::path(pcg_path).stem().string());
    std::vector<std::string> names;
    for (const auto& [key, script] : samples.kscs) {
        // The keys are relative paths, so only the part after the last slash is taken as the
        // script's name.
        const std::size_t slash = key.rfind('/');
        names.push_back(slash == std::string::npos ? key : key.substr(slash + 1));
    }
    for (const std::string& name : names) {
        const std::size_t dot = name.rfind('.');
        if (lowered(dot == std::string::npos ? name : name.substr(0, dot)) == stem) return name;
    }
    // An empty result means that the set has no ordinary script; user bank scripts are not among
    // those searched.
    return names.empty() ? std::string() : names.front();
}

}  // namespace

// Moves a frame of the tidy service into the work of one request. The report and the save ask for
// no state and start from the saved bytes and their digests; the other views need the buffers.
EditMySet::Edited EditMySet::edited(const Json& params, bool with_state) {
    TidyService::Frame frame = tidy_.frame_of(Json(edit_package(params)), with_state);
    Edited out;
    out.package_id = std::move(frame.package_id);
    out.donor = frame.donor;
    out.primary = std::move(frame.primary);
    out.companion = std::move(frame.companion);
    out.recipe = std::move(frame.recipe);
    out.pcg = std::move(frame.state.pcg);
    out.companion_bytes = std::move(frame.state.companion);
    out.pcg_sha = std::move(frame.state.pcg_sha);
    out.companion_sha = std::move(frame.state.companion_sha);
    out.buffers = std::move(frame.state.buffers);
    out.keys = std::move(frame.state.keys);
    // Whatever the recipe holds, "ops" comes out as an array, so callers can use its size and
    // emptiness without checking its type.
    out.ops = out.recipe.is_object() && out.recipe.contains("ops") && out.recipe["ops"].is_array() ? out.recipe["ops"]
                                                                                                   : Json::array();
    return out;
}

// Keyed by content digests, so files with the same bytes share an analysis whatever their names or
// times. As the old entry is dropped first, a fault during the analysis leaves nothing kept and
// the next request starts afresh.
std::shared_ptr<const bank_editing::SavedAnalysis> EditMySet::saved_analysis(const Edited& work,
                                                                             const bank_editing::StateFiles& files) {
    // The "-" cannot be mistaken for a digest, so a set read without its companion does not get
    // the analysis of one read with it.
    const std::string key = work.pcg_sha + "|" + (files.companion ? work.companion_sha : std::string("-"));
    if (saved_analysis_ && saved_analysis_->first == key) return saved_analysis_->second;
    saved_analysis_.reset();  // the last one goes before the next is made
    // The analysis may still read the set's bytes after this request: it keeps them meanwhile.
    auto owner = std::make_shared<const std::pair<std::shared_ptr<const Bytes>, std::shared_ptr<const Bytes>>>(
        work.pcg, work.companion_bytes);
    auto made = std::make_shared<const bank_editing::SavedAnalysis>(bank_editing::analyse_saved(files, owner));
    saved_analysis_.emplace(key, made);
    return made;
}

// Empties the buffers of `work`, so it can be called once per request. The package id, donor, file
// names and operations stay usable afterwards, and the callers still read them.
set_tidying::ResolveContext EditMySet::edited_context(Edited& work) {
    return tidy_.context_factory(*work.donor, work.primary)(std::move(work.buffers), work.ops, work.keys);
}

Json EditMySet::on_donor_edit_where_used(const Json& params) {
    host_.sessions().require_session();
    Edited work = edited(params);
    set_tidying::ResolveContext ctx = edited_context(work);
    const Json& items = optional_param(params, "items");
    if (!items.is_null() && !items.is_array()) throw ValueError("Choose the sounds to look up.");
    std::optional<std::vector<Json>> chosen;
    // An empty array is treated like no "items" at all: both leave `chosen` unset, which asks for
    // the overview.
    if (items.is_array() && !items.empty()) chosen = std::vector<Json>(items.begin(), items.end());
    Json out{{"packageId", work.package_id}};
    const Json found = bank_editing::where_used(ctx, chosen);
    // The context is given away only after the answer has been worked out, since it must not be
    // used once moved. The answer is a value of its own and can still be copied from.
    set_tidying::keep_index(std::move(ctx));
    for (const auto& [key, value] : found.items()) out[key] = value;
    return out;
}

Json EditMySet::on_donor_edit_set_lists(const Json& params) {
    host_.sessions().require_session();
    Edited work = edited(params);
    set_tidying::ResolveContext ctx = edited_context(work);
    const Json& list = optional_param(params, "list");
    // No "list" asks for the view of all lists. A value that names no list becomes -1 and is
    // passed on as a number, so a bad choice is not mistaken for a request for everything.
    const std::optional<std::int64_t> index = list.is_null() ? std::nullopt : std::optional(views_safe_int(list));
    try {
        Json out{{"packageId", work.package_id}};
        const Json view = bank_editing::set_lists_view(ctx, index);
        set_tidying::keep_index(std::move(ctx));
        for (const auto& [key, value] : view.items()) out[key] = value;
        return out;
    } catch (const SetListError& fault) {
        // Turned into a ValueError with the same words, with the original fault nested inside. The
        // context is then not handed to keep_index unless it had been already.
        std::throw_with_nested(ValueError(fault.what()));
    }
}

Json EditMySet::on_donor_edit_samples(const Json& params) {
    host_.sessions().require_session();
    Edited work = edited(params);
    set_tidying::ResolveContext ctx = edited_context(work);
    const std::string only = views_trimmed(optional_param(params, "only"));
    const SetFileAt main = set_file_of(*work.donor, work.primary);
    // Two keyboards matter here and may differ: the one the set's file was saved for, detected
    // from the file, and the one the project builds for.
    const std::string platform = detect_model_profile(main.name, main.set);
    const std::string building_for = state_.project().output.target_device;
    Json out{{"packageId", work.package_id},
             {"setName", work.donor->name},
             {"changes", static_cast<std::int64_t>(work.ops.size())}};
    const Json view = sample_editing::samples_view(ctx, platform, building_for,
                                                   only.empty() ? std::nullopt : std::optional<std::string>(only));
    // Handed over once the view is made; the rows are then copied from `view`, which does not need
    // the context.
    set_tidying::keep_index(std::move(ctx));
    for (const auto& [key, value] : view.items()) out[key] = value;
    return out;
}

Json EditMySet::on_donor_edit_report(const Json& params) {
    host_.sessions().require_session();
    // The comparison needs the bytes as saved, so no edited buffers are asked for here; the edited
    // side is produced below when there are operations.
    const Edited work = edited(params, false);
    // These are views into bytes that `work` holds, so `work` must stay alive and unchanged until
    // the comparison is done.
    const bank_editing::StateFiles before{
        ByteView(*work.pcg),
        work.companion_bytes ? std::optional<ByteView>(ByteView(*work.companion_bytes)) : std::nullopt};
    const std::shared_ptr<const bank_editing::SavedAnalysis> analysis = saved_analysis(work, before);
    std::optional<set_tidying::TidyOutput> applied;
    std::shared_ptr<const PcgInventory> edited_inventory;
    // Without operations nothing is applied, `after` stays equal to `before`, and the set is
    // compared with itself.
    if (!work.ops.empty()) {
        // Lends the recipe step the analysis of the saved files, and passes the address of
        // `edited_inventory` so that the step can fill it. It may still be null at the comparison,
        // which therefore gets a plain pointer.
        const set_tidying::SettleHelp help{&analysis->primary(), analysis->companion(), &edited_inventory};
        // The frame refused drift on these digests; the kept state of the whole recipe spares applying it again.
        std::optional<set_tidying::FileBuffers> state = tidy_.known_state(work.package_id, work.companion, work.recipe,
                                                                          work.companion)(
            before.primary, before.companion, work.pcg_sha, work.companion_sha);
        // A kept state only has to be settled; without one the whole recipe is applied to the
        // saved bytes. Both ways give the same kind of output, so the steps below do not ask which
        // was taken.
        applied = state ? set_tidying::settle_recipe_files(before.primary, before.companion, work.recipe, std::move(*state), help)
                        : set_tidying::apply_recipe_files(before.primary, before.companion, work.recipe, true, help);
    }
    bank_editing::StateFiles after = before;
    if (applied) {
        // `after` now looks into `applied`, which must outlive the comparison. The companion is
        // replaced as well, so an output without one also clears the view taken from `before`.
        after.primary = ByteView(applied->primary);
        after.companion = applied->companion ? std::optional<ByteView>(ByteView(*applied->companion)) : std::nullopt;
    }
    Json compared = bank_editing::compare(before, after, &analysis->side(), edited_inventory.get());
    // Replaced samples are not part of the bank files compared above, so their rows are added
    // separately. A missing inventory is passed on as null here, whereas the save refuses in that
    // case.
    const sample_editing::SampleEdits edits = sample_editing::edits_of(work.ops);
    if (!edits.empty()) {
        const std::shared_ptr<const sample_editing::SetSamples> samples = edit_sample_set(*work.donor);
        compared["samples"] = sample_editing::change_rows(samples.get(), edits);
    }
    Json out{{"packageId", work.package_id}};
    // The places named as the keyboard of the set names them (USER-A 001).
    const SetFileAt main = set_file_of(*work.donor, work.primary);
    std::string platform = detect_model_profile(main.name, main.set);
    // Any other platform is passed on as an empty name, so the report receives one of the two
    // known names or none.
    if (platform != "duderu" && platform != "nautilus") platform.clear();
    const Json report = bank_editing::change_report(work.recipe, compared, platform);
    for (const auto& [key, value] : report.items()) out[key] = value;
    return out;
}

// Everything that can refuse on the request's side comes first: the set, the folder, then the
// sample files. The copy is finished inside the audited action, and only after that is the folder
// remembered.
Json EditMySet::on_donor_edit_save(const Json& params) {
    host_.sessions().require_session();
    // The files as this request read them serve the save; the kept state is found there.
    const Edited work = edited(params, false);
    const std::string folder_text = views_trimmed(optional_param(params, "folder"));
    set_tidying::SaveTarget target =
        set_tidying::copy_save_folder(folder_text, *work.donor, work.primary, bank_editing::SAVE_EDITED_SUFFIX);
    // Judged through the folder the walk held, which the save then writes through.
    if (const PlaceInside inside = place_inside(state_.project(), host_.data_folder(), target.way->standing))
        throw ValueError(copy_place_refusal(inside, work.donor->id, host_.data_folder()));

    const sample_editing::SampleEdits edits = sample_editing::edits_of(work.ops);
    bank_editing::SaveEditedOptions options;
    options.set = set_ref_of(*work.donor);
    // The sources are views into `work`, which has to live until the copy is finished. The
    // companion is given only when the set names one and its bytes were read; the digests let the
    // copy recognise the files without reading them again.
    options.sources = bank_editing::SavedSources{
        ByteView(*work.pcg),
        work.companion.empty() || !work.companion_bytes ? std::nullopt
                                                        : std::optional<ByteView>(ByteView(*work.companion_bytes)),
        work.pcg_sha, work.companion.empty() ? std::string() : work.companion_sha};
    options.analysis =
        saved_analysis(work, bank_editing::StateFiles{options.sources->primary, options.sources->companion});
    // Buffers the copy no longer needs go back to the tidy service. The callback holds `this`, so
    // it must not be used after this object is gone.
    options.give_back = [this](set_tidying::FileBuffers&& spent) { tidy_.give_back(std::move(spent)); };
    options.set_name = work.donor->name;
    // The copy plays the set's own samples: each of its scripts is named, its own ones first.
    options.own_kscs = set_tidying::own_scripts(*work.donor);
    options.only_changed_banks = json_truthy(optional_param(params, "onlyChangedBanks"));
    const set_tidying::KnownState known = tidy_.known_state(work.package_id, work.companion, work.recipe, work.companion);
    // The .PCG side of the copy is made meanwhile; a refusal of the sample side records nothing.
    bank_editing::EditedCopy copy(work.primary, work.companion, work.recipe, std::move(target), options, known);
    bank_editing::SaveEditedSamples samples;
    if (!edits.empty()) {
        const std::shared_ptr<const sample_editing::SetSamples> set_samples = edit_sample_set(*work.donor);
        // Replacing samples needs the inventory, so its absence ends the save here, before the
        // audited action starts.
        if (!set_samples) throw ValueError("The sample files of this set are no longer in its folder.");
        // Replacements are looked up in the folder where edit_stage_sample puts them with `keep`;
        // the sample staged in memory by a preview is not passed along.
        samples.files = sample_editing::changed_files(*set_samples, edits, edit_sample_folder());
        samples.rows = sample_editing::change_rows(set_samples.get(), edits);
        samples.ksc_name = script_to_load(*set_samples, work.primary);
    }
    // Copied out now, because `samples` is moved into the copy before the reply is put together.
    const std::string ksc_name = samples.ksc_name;
    // Filled by the action's callback through its reference; the reply below is built from it once
    // the action has returned.
    Json saved;
    // The copy goes elsewhere: the project is not changed, so none of it is kept or written.
    state_.audited_action("donor_edit_save",
                          OpRefs{.summary = "Saved an edited copy of '" + work.donor->name + "'",
                                 .target_ref = "SET " + work.package_id},
                          [&](const std::string&) { saved = copy.finish(std::move(samples)); });
    Json out{{"packageId", work.package_id}};
    for (const auto& [key, value] : saved.items()) out[key] = value;
    // Empty when no samples were replaced, because the script is picked only in that case. It is
    // set after the copy's own fields, so it wins over one of the same name.
    out["kscName"] = ksc_name;
    // The folder saved into, held as the export's folder question holds its own: offered again
    // only while that very folder stands at the name. The copy is saved whatever this look meets
    // (no open file left, the folder gone since): the folder is then not offered.
    if (!folder_text.empty()) {
        try {
            const std::shared_ptr<const Dir> folder = open_output_root(folder_text);
            if (const std::optional<OutputFolderIdentity> identity = folder ? output_folder_identity(*folder) : std::nullopt) {
                // Removing the identity before adding it keeps each folder once, with the newest
                // at the end. With eight folders kept, saving into the third again moves it to the
                // end and the count stays eight; saving into a new one drops the oldest.
                std::erase(copy_folders_, *identity);
                copy_folders_.push_back(*identity);
                // The window offers the folders of a session's few last copies; older ones go.
                while (copy_folders_.size() > KEPT_COPY_FOLDERS) copy_folders_.pop_front();
            }
        } catch (const EngineError&) {
        }
    }
    return out;
}

// Answers from the identities noted by earlier saves, which live in this object and not in the
// project. A new engine therefore starts with none, and "savedInto" is false until a copy has been
// saved into a folder.
Json EditMySet::on_donor_edit_folder(const Json& params) {
    host_.sessions().require_session();
    const std::string folder_text = views_trimmed(optional_param(params, "folder"));
    std::shared_ptr<const Dir> folder;
    try {
        folder = folder_text.empty() ? nullptr : open_output_root(folder_text);
    } catch (const ForeignLinkRefusal&) {
        folder = nullptr;  // not a folder to offer: the save says why if it is chosen
    }
    const std::optional<OutputFolderIdentity> now = folder ? output_folder_identity(*folder) : std::nullopt;
    Json out = Json::object();
    out["opened"] = folder != nullptr;
    // Identities are compared, not the text of the path. If the folder was removed and another
    // made under its name, "opened" is true while "savedInto" is false.
    out["savedInto"] = now && std::find(copy_folders_.begin(), copy_folders_.end(), *now) != copy_folders_.end();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Object identities

std::string EditMySet::library_fingerprint(const std::string& package_id, const Json& recipe) {
    return object_fingerprint::set_library_fingerprint(state_.project(), state_.sets().loaded_donor(package_id),
                                                       package_id, recipe);
}

// Reuses the identity map stored in the project when it still fits the set, else works one out for
// this reply. It then answers either for given ids or for objects, both read from the edited
// bytes.
Json EditMySet::on_donor_identities(const Json& params) {
    host_.sessions().require_session();
    const Edited work = edited(params);
    const Project& project = state_.project();

    const std::string library = library_fingerprint(work.package_id, work.recipe);
    if (library.empty()) throw ValueError("We could not read this set's .PCG files.");
    // Lets the identity map ask for the fingerprint of another set. That set's own recipe is
    // looked up at the time of the call, and null stands for a set without one.
    const object_fingerprint::LibraryOf library_of = [&](const std::string& other) {
        const Json& recipes = project.tidy();
        const Json recipe = recipes.is_object() && recipes.contains(other) ? recipes[other] : Json();
        return library_fingerprint(other, recipe);
    };
    const Json block = project.identities.is_object() && project.identities.contains(work.package_id)
                           ? project.identities[work.package_id]
                           : Json();
    std::optional<object_fingerprint::IdentityMap> mapping;
    // The stored map counts only if its schema is not newer, the set has operations, and both the
    // recipe's digest and the library fingerprint match. One more operation changes the digest, so
    // the map is worked out again.
    if (block.is_object() && !object_fingerprint::is_newer(block) && !work.ops.empty() &&
        block.contains("recipe") && block["recipe"] == recipe_digest(work.recipe) && block.contains("library") &&
        block["library"] == library) {
        try {
            mapping = object_fingerprint::from_block(block);
        } catch (const KeyError&) {
            mapping.reset();  // a block without its key parts is built afresh
        }
    }
    // Even a block that could not be used as a map is still asked for the origins it knows, which
    // go into the new one.
    if (!mapping)
        mapping = object_fingerprint::identity_map(work.recipe, library, library_of,
                                                   object_fingerprint::known_origins(block));

    // The buffers are still whole here because this method does not call edited_context. Names and
    // places are read after the recipe, so they show the set as edited.
    const Bytes& primary = work.buffers.at(std::string(ref_index::PRIMARY));
    const ref_index::ReferenceIndex index = ref_index::build_index(ByteView(primary));
    Json out{{"packageId", work.package_id},
             {"library", library},
             {"schema", object_fingerprint::IDENTITY_SCHEMA},
             {"changes", static_cast<std::int64_t>(work.ops.size())},
             {"retired", Json(mapping->retired)}};

    // "ids" goes before "items": when both are given, "items" is not looked at. An empty array is
    // a valid request and gives an empty "found".
    const Json& ids = optional_param(params, "ids");
    if (!ids.is_null()) {
        if (!ids.is_array()) throw ValueError("Choose the sounds to look up.");
        Json found = Json::array();
        // Each id gets one row, in the order asked and with repeats kept. An id the map does not
        // place has a null "item" and an empty "name"; "retired" holds its entry if there is one,
        // else null.
        for (const Json& raw : ids) {
            const std::string text = raw.is_string() ? raw.get<std::string>() : json_str(raw);
            const std::optional<ref_index::Coord> at = mapping->where(text);
            std::string name;
            if (at)
                if (const ref_index::ObjectEntry* object = index.objects.find(*at)) name = object->name;
            const Json* retired = mapping->retired_entry(text);
            found.push_back(Json{{"id", text},
                                 {"item", at ? edit_item::item_dict(*at) : Json()},
                                 {"name", name},
                                 {"retired", retired ? *retired : Json()}});
        }
        out["found"] = std::move(found);
        return out;
    }
    const Json& items = optional_param(params, "items");
    if (!items.is_null() && !items.is_array()) throw ValueError("Choose the sounds to look up.");
    std::optional<std::vector<ref_index::Coord>> coords;
    // An empty array leaves `coords` unset, just like no "items", so the description is then not
    // limited to chosen objects.
    if (items.is_array() && !items.empty()) {
        coords.emplace();
        for (const Json& item : items) coords->push_back(edit_item::parse_item(item));
    }
    // Choosing objects switches the keys on by itself; without a choice they have to be asked for
    // with "keys".
    const bool keys = json_truthy(optional_param(params, "keys")) || coords.has_value();
    out["objects"] = object_fingerprint::describe(index, ByteView(primary), *mapping, coords, keys);
    return out;
}

}  // namespace quorvex
