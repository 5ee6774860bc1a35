/*
 * Checks a set for problems, walks what uses what in it, repairs a finding and compares its
 * objects with those of other sets. Requests start from a frame of the set, and graph_for turns it
 * into a graph kept in kept_ under a key of the set's contents; the scan's facts, the duplicates
 * side and the duplicates report hang on that entry and go with it. A repair scans first, finds
 * its finding again by id, and stores its change only against the token of a matching preview.
 * Stamps of the files decide what may be reused.
 */
#include "service/doctor/doctor_service.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "core/doctor/doctor_repairs.hpp"
#include "core/objects/edit_item.hpp"
#include "core/samples/sample_body.hpp"
#include "core/sets/unplayable_samples.hpp"
#include "parsers/set_files.hpp"
#include "service/context/request_faults.hpp"
#include "core/edit/bank_editing_lists.hpp"
#include "core/objects/object_fingerprint.hpp"
#include "core/platform/model_profile.hpp"
#include "core/timbres/usersample_survey.hpp"
#include "models/recipe_types.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "core/tidy/space_tidying.hpp"
#include "core/timbres/mute_layers.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "models/project_schema.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/samples/object_views.hpp"
#include "service/project/project_state.hpp"
#include "files/named/named_places.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/parallel_each.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

namespace dg = doctor_graph;
namespace dr = doctor_repairs;

// Joins the graph's notes whenever there is no identity map, whether the library fingerprint came
// out empty or building the map threw a ValueError.
constexpr std::string_view UNREAD_SETS_NOTE =
    "We could not read every .PCG file of this set, so where each sound came from is not shown.";

// An absent key, an explicit null and parameters that are not an object all give null, so callers
// have one value to test.
Json doctor_param(const Json& params, const char* key) {
    if (!params.is_object()) return Json();
    auto it = params.find(key);
    return it == params.end() ? Json() : *it;
}

// A parameter's text; absent, null, false, zero and the empty text all give "".
std::string doctor_text(const Json& params, const char* key) {
    // A value that is not text is turned into text, so an id sent as the number 12 reads as "12".
    const Json value = doctor_param(params, key);
    if (!json_truthy(value)) return {};
    return value.is_string() ? value.get<std::string>() : json_str(value);
}

// Text of nothing but whitespace gives "", which repair_state refuses just as it does a missing
// finding id. Once a first character is found, the search from the end must find one too.
std::string doctor_trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// A recipe without ops, or with ops that are not a list, counts as having none. The result is a
// copy: on_doctor_repair has to put its longer list back into the recipe.
Json doctor_ops(const Json& recipe) {
    auto ops = recipe.find("ops");
    return ops != recipe.end() && ops->is_array() ? *ops : Json::array();
}

std::int64_t doctor_changes(const Json& recipe) { return static_cast<std::int64_t>(doctor_ops(recipe).size()); }

// Whether a sample file of the set stands: it opens as a set's file does, beneath its set's folder
// held, so a link that leads out of the folder is no sample of the set.
bool doctor_exists(const DonorRecord& donor, const FileRecord& record) {
    try {
        return open_set_file(set_ref_of(donor), name_in_set(donor, record), KSF_MAX_BYTES).valid();
    } catch (const std::exception& fault) {
        if (is_out_of_open_files(fault)) throw;  // the computer's, not the set's
        // Only a file-system fault or a refusal to open the file means the sample does not stand.
        // Anything else is passed on, so an unexpected fault is not reported as a missing sample.
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        return false;
    }
}

// These kinds are placed by one number for the whole set: korg_where names them without a bank,
// and the scan reads their bank as 0 instead of asking the item for one.
bool doctor_numbered_kind(std::string_view kind) { return kind == "DrumKit" || kind == "WaveSequence"; }

}  // namespace

void DoctorService::bind_handlers(Dispatcher& table) {
    table.bind("doctor.scan", *this, &DoctorService::on_doctor_scan);
    table.bind("doctor.graph", *this, &DoctorService::on_doctor_graph);
    table.bind("doctor.repairs", *this, &DoctorService::on_doctor_repairs);
    table.bind("doctor.repair_preview", *this, &DoctorService::on_doctor_repair_preview);
    table.bind("doctor.repair", *this, &DoctorService::on_doctor_repair);
    table.bind("doctor.duplicates", *this, &DoctorService::on_doctor_duplicates);
}

std::string DoctorService::korg_where(std::string_view platform, std::string_view kind, std::int64_t bank,
                                      std::int64_t slot) {
    // The bank goes into set_object_number nowhere, so whatever a caller passes for it has no
    // effect on these kinds.
    if (doctor_numbered_kind(kind)) return zero_padded(space_tidying::set_object_number(kind, slot));
    // With no platform known, the bank is named as the nautilus names it.
    std::string label = korg_bank_name(kind, bank, platform.empty() ? std::string_view("nautilus") : platform);
    // The General MIDI banks carry no bank label; the keyboard names them GM, g(1) to g(9) and g(d).
    if (label.empty() && kind == "Program" && is_gm(bank)) label = gm_bank_name(bank);
    // The last resort for a bank that neither naming knows: bank 12 reads "bank 12", followed by
    // the padded slot, so an object is never shown by its slot alone.
    if (label.empty()) label = "bank " + std::to_string(bank);
    return label + " " + zero_padded(slot);
}

// ---------------------------------------------------------------------------------------------
// The set and its graph

DoctorService::Frame DoctorService::frame(const Json& params, bool with_state) {
    // With `with_state` false the state may come without its buffers, which graph_for then makes
    // only if it has to build a graph. repair_state reads the buffers straight away, so it leaves
    // the argument at its default.
    return tidy_.frame_of(Json(edit_.edit_package(params)), with_state);
}

namespace {

// A file of `set` looked at beneath the folder held for it, known as same_file knows it (its bytes
// read where its drive's times cannot show a rewrite): a link on the way that leads out of the
// folder is no file of the set, and nothing it leads to is looked at.
DoctorService::FileStamp stat_stamp(const SetRef& set, const std::string& path) {
    // When no mark comes back the stamp keeps its default values. A negative size is what
    // append_stamp and stamp_samples take as "not found".
    DoctorService::FileStamp out;
    if (const std::optional<FileMark> mark = mark_set_file(set_ref_for(set, path), path)) {
        out.size = static_cast<long long>(mark->identity->size);
        out.key = mark_key(*mark);
    }
    return out;
}

// Writes one line per file, "path|key" or "path|-1|-1". A missing file gets its line too, so its
// coming back changes the text. payload_of tests for that exact ending, so the two have to change
// together.
void append_stamp(std::string& out, const std::string& path, const DoctorService::FileStamp& found) {
    out += path;
    out += found.size < 0 ? std::string("|-1|-1\n") : "|" + found.key + "\n";
}

// The words for each folder of the set on the way to one of `missing` (its sample files not found)
// that is now a link leading out of the set's folder, as the set's import words it: what the link
// leads to is none of the set's. It is followed beneath the set's folder only, so nothing outside
// is looked at to tell it.
std::vector<std::string> linked_out_folders(const DonorRecord& donor, const std::vector<const FileRecord*>& missing) {
    // Walks each missing file's folders from the top down. For "Drums/Kick/a.KSF" it judges
    // "Drums", then "Drums/Kick"; if "Drums" is a link that leads out, one sentence is added and
    // the walk for that file ends there.
    std::vector<std::string> out;
    if (donor.root_path.empty()) return out;
    const SetRef set = set_ref_of(donor);
    // Remembers the verdict on each folder, so a thousand missing files below one link cost one
    // look and give one sentence.
    std::map<std::filesystem::path, bool> linked;
    for (const FileRecord* record : missing) {
        const std::filesystem::path name = name_in_set(donor, *record);
        // An absolute name has no folders below the set's own to look at.
        if (name.is_absolute()) continue;
        std::filesystem::path folder;
        for (const std::filesystem::path& part : name.parent_path()) {
            folder /= part;
            const auto [judged, added] = linked.try_emplace(folder, false);
            if (added) {
                const std::optional<struct stat> entry = look_at_set_file(set, folder, false);
                // The first look takes the entry itself, the second follows it. Only an entry that
                // is a link gets the second look.
                judged->second = entry && S_ISLNK(entry->st_mode);
                // A link that leads out is given as the link itself.
                const std::optional<struct stat> target = judged->second ? look_at_set_file(set, folder, true) : std::nullopt;
                // If following still shows a link, it led out of the set's folder. A link that
                // stays inside shows its target here and adds no sentence.
                if (target && S_ISLNK(target->st_mode))
                    out.push_back("'" + folder.generic_string() + "' is a link to a folder outside the set's folder, so it " +
                                  std::string(LEFT_OUT_ENDING));
            }
            // Nothing below a link is judged, whether it leads out or stays inside, and also when
            // the verdict came from an earlier file.
            if (judged->second) break;
        }
    }
    return out;
}

}  // namespace

// While stamping_ is set, a file is examined once and its first stamp is given again on later
// calls, so the steps that share those stamps agree on the file even if it changes between them.
// Otherwise every call looks afresh.
DoctorService::FileStamp DoctorService::stamp_of(const SetRef& set, const std::string& path) {
    if (stamping_)
        if (auto known = request_stamps_.find(path); known != request_stamps_.end()) return known->second;
    const FileStamp out = stat_stamp(set, path);
    if (stamping_) request_stamps_.emplace(path, out);
    return out;
}

void DoctorService::stamp(std::string& out, const SetRef& set, const std::string& path) {
    append_stamp(out, path, stamp_of(set, path));
}

// Works in three passes: take the stamps already known, examine the other files on several
// threads, then store and write the results on this thread. `missing`, when given, receives
// pointers into the donor's own lists, so the donor must outlive it and its lists must not change.
void DoctorService::stamp_samples(std::string& out, const DonorRecord& donor, std::vector<const FileRecord*>* missing) {
    std::vector<const FileRecord*> records;
    records.reserve(donor.kmp_files.size() + donor.ksf_files.size());
    for (const auto* list : {&donor.kmp_files, &donor.ksf_files})
        for (const FileRecord& record : *list) records.push_back(&record);
    std::vector<FileStamp> found(records.size());
    std::vector<char> known(records.size(), 0);
    const SetRef set = set_ref_of(donor);
    // The shared map is read before the threads start and written after they end, so it needs no
    // lock.
    if (stamping_)
        for (std::size_t at = 0; at < records.size(); ++at)
            if (auto seen = request_stamps_.find(records[at]->path); seen != request_stamps_.end()) {
                found[at] = seen->second;
                known[at] = 1;
            }
    // A large set has thousands of sample files: they are examined on a few threads.
    parallel_each(records.size(), [&](std::size_t at) {
        // Each call writes only its own element of `found`, which was sized beforehand, so the
        // threads never touch the same stamp.
        if (!known[at]) found[at] = stat_stamp(set, records[at]->path);
    }, 256);
    if (stamping_) request_stamps_.reserve(request_stamps_.size() + records.size());
    // The text is written in record order, multisample files before sample files, and not in the
    // order the threads finished. The same files therefore give the same text, which graph_for and
    // duplicate_side rely on when they compare it.
    for (std::size_t at = 0; at < records.size(); ++at) {
        if (stamping_ && !known[at]) request_stamps_.emplace(records[at]->path, found[at]);
        append_stamp(out, records[at]->path, found[at]);
        if (missing && found[at].size < 0) missing->push_back(records[at]);
    }
}

// Returns the kept graph when its key still matches, else builds one and replaces it. There is a
// single entry, so asking for another set drops this one, and a reference from an earlier call
// does not outlast a rebuild. `cached` tells the caller which of the two happened.
DoctorService::Kept& DoctorService::graph_for(Frame& work, bool& cached) {
    const DonorRecord& donor = *work.donor;
    // The sample files as they are now: a file deleted, put back or rewritten changes the key.
    std::string files;
    std::vector<const FileRecord*> missing;
    stamp_samples(files, donor, &missing);
    std::shared_ptr<DonorSampleBrowsing> view;
    if (!donor.kmp_files.empty() || !donor.ksf_files.empty()) {
        auto seen = sample_stamps_.find(work.package_id);
        // The sample view keys on file counts only; a changed file must be read again.
        if (seen != sample_stamps_.end() && seen->second != files) views_.forget(work.package_id);
        // Stored after the comparison above it: set earlier, the old and the new text would be
        // equal and the stale view would stay in use.
        sample_stamps_[work.package_id] = files;
        view = views_.sample_browsing(Json{{"packageId", work.package_id}});
    }
    std::string library;
    try {
        library = edit_.library_fingerprint(work.package_id, work.recipe);
    } catch (const ValueError&) {
        // An empty library means the sounds' origins cannot be told. The graph is still built,
        // without identities and with a note saying so, instead of the request failing.
        library.clear();
    }
    const Project& project = state_.project();
    // The identities the project has recorded for this set, or null. They shape the identity map,
    // so their hash is part of the key below.
    const Json block = project.identities.is_object() && project.identities.contains(work.package_id)
                           ? project.identities[work.package_id]
                           : Json();
    // The digest recorded in the recipe comes first, then the hash of the loaded bytes. With
    // neither at hand the part is empty, and the other parts of the key have to tell the graphs
    // apart.
    std::string source = work.recipe.contains("sourceSha256") && json_truthy(work.recipe["sourceSha256"])
                             ? json_str(work.recipe["sourceSha256"])
                             : (work.state.pcg ? sha256_hex(ByteView(*work.state.pcg)) : std::string());
    // Whatever the graph is made from has to show up here, or an outdated graph would be served.
    // The file stamps and the identities go in as hashes, which keeps the key short, and the
    // view's serial makes a newly read sample view count as a change.
    Json key_parts = Json::array({work.package_id, source, recipe_digest(work.recipe), donor.id, donor.name,
                                  donor.kmp_files.size(), donor.ksf_files.size(), donor.ksc_files.size(),
                                  sha256_hex(std::string_view(files)), view ? Json(view->serial()) : Json(), library,
                                  block.is_null() ? std::string() : sha256_hex(std::string_view(dump_json_compact(block)))});
    const std::string key = dump_json_compact(key_parts);
    // A match hands back the whole entry, with the facts and duplicates already worked out for it.
    if (kept_ && kept_->key == key) {
        cached = true;
        return *kept_;
    }

    // The clock starts after the key is made, so the reported time covers building only and not
    // the stamping of the sample files.
    const auto started = std::chrono::steady_clock::now();
    // A frame taken without its state has no primary buffer yet. It is made here because only a
    // build needs it.
    if (!work.state.buffers.contains(std::string(ref_index::PRIMARY)))
        work.state = tidy_.tidy_state(work.package_id, work.recipe, work.primary, work.companion);
    const Bytes& primary = work.state.buffers.at(std::string(ref_index::PRIMARY));
    auto companion = work.state.buffers.find(std::string(ref_index::COMPANION));
    // The companion's bytes are indexed together with the primary's when the state has them;
    // otherwise the primary is indexed alone.
    auto index = std::make_shared<ref_index::ReferenceIndex>(
        companion != work.state.buffers.end() ? ref_index::build_index(ByteView(primary), ByteView(companion->second))
                                              : ref_index::build_index(ByteView(primary)));
    std::shared_ptr<ref_index::ResourceIndex> resources;
    // A set with no sample files has no view, so no resource index: the graph is then built
    // without one, and its list of damaged programs is empty.
    if (view) {
        view->ensure_usage();
        ref_index::ResourceInputs inputs;
        inputs.kmps = view->kmps;
        // Only samples whose file really opens count as present. One that is recorded but gone or
        // refused is left out of the ids, while the aliases are passed on in full.
        for (const auto& [sid, record] : view->records)
            if (doctor_exists(donor, record)) inputs.ksf_ids.push_back(sid);
        for (const auto& [sid, alias] : view->aliases) inputs.aliases.emplace(sid, alias);
        inputs.userbank_uuid = LoadedSets::userbank_uuid(donor);
        inputs.unreadable_kmps = static_cast<std::int64_t>(view->unread_kmps.size());
        resources = std::make_shared<ref_index::ResourceIndex>(
            ref_index::build_resource_index(ByteView(primary), *index, inputs));
    }
    std::shared_ptr<object_fingerprint::IdentityMap> identities;
    if (!library.empty()) {
        // Gives the fingerprint of any other set the identity map asks about, taken with the
        // recipe the project holds for that set, or with null when it holds none.
        const object_fingerprint::LibraryOf library_of = [this, &project](const std::string& other) {
            const Json& recipes = project.tidy();
            const Json recipe = recipes.is_object() && recipes.contains(other) ? recipes[other] : Json();
            return edit_.library_fingerprint(other, recipe);
        };
        try {
            identities = std::make_shared<object_fingerprint::IdentityMap>(object_fingerprint::identity_map(
                work.recipe, library, library_of, object_fingerprint::known_origins(block)));
        } catch (const ValueError&) {
            // The map is an extra: without it the graph gets the same note as with an empty
            // library.
            identities.reset();
        }
    }
    // The options carry plain pointers, so `resources` and `identities` must stay alive until
    // build_graph returns; the shared pointers above see to that.
    dg::BuildOptions options;
    options.resources = resources.get();
    options.identities = identities.get();
    options.library = library;
    options.set_name = donor.name;
    auto graph = std::make_shared<dg::Graph>(dg::build_graph(*index, ByteView(primary), options));
    if (!identities) graph->notes.emplace_back(UNREAD_SETS_NOTE);
    // Without these sentences a linked-out folder would show only as sample files that are not
    // found.
    for (std::string& words : linked_out_folders(donor, missing)) graph->notes.push_back(std::move(words));
    graph->index = index;
    graph->identities = identities;
    graph->unread_kmps = view ? view->unread_kmps : std::vector<std::string>{};
    graph->damaged_programs = resources ? resources->damaged : std::vector<ref_index::ResourceKey>{};
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Rounds to a tenth of a millisecond: 12.34 becomes 123.4, then 123, then 12.3.
    const double ms = std::round(elapsed * 10.0) / 10.0;
    // Counts each use once, from the object it leaves.
    std::size_t edges = 0;
    for (const auto& [source_id, leaving] : graph->uses) edges += leaving.size();
    log_event(host_.log(), "diagnosis_graph_built",
              Json{{"nodes", graph->nodes.size()}, {"edges", edges}, {"ms", ms}});
    // The primary bytes are copied into the entry because the frame they came from ends with the
    // request, while facts_for, the scan and the duplicates side read them later. The facts start
    // empty and are filled on first need.
    kept_ = Kept{key, std::move(graph), std::move(resources), ms, std::nullopt, nullptr,
                 std::make_shared<const Bytes>(primary)};
    cached = false;
    return *kept_;
}

// Worked out once per kept graph and stored on it, so the facts always belong to the same bytes
// and sample files as the graph does.
const DoctorService::ScanFacts& DoctorService::facts_for(Kept& kept, const Frame& work) {
    if (kept.facts) return *kept.facts;
    const DonorRecord& donor = *work.donor;
    ScanFacts facts;
    facts.known = set_tidying::tidy_known(ByteView(*kept.data));
    if (donor.kmp_files.empty()) {
        // An empty set says that no numbers are held, which is known for certain when there are no
        // multisample files. An absent one, as in the catch below, says that the numbers are
        // unknown.
        facts.held = std::set<std::int64_t>{};
    } else {
        // A multisample file that cannot be read leaves the numbers unknown; its own check reports it.
        try {
            facts.held = held_sampling_numbers(donor);
        } catch (const std::exception&) {
            facts.held.reset();
        }
    }
    const SetFileAt main = set_file_of(donor, work.primary);
    facts.platform = detect_model_profile(main.name, main.set);
    facts.userbank = LoadedSets::userbank_uuid(donor);
    // The donor's own id is preferred; the look beside the main file comes only when that id is
    // absent or empty.
    if (!facts.userbank || facts.userbank->empty()) facts.userbank = userbank_uuid_beside(main.set, main.name);
    for (const FileRecord& record : donor.kmp_files) {
        // Two records with the same sample id become one entry: it keeps the place of the first
        // and takes the path of the last. The list stays in the order of the records, which a map
        // sorted by id would lose.
        const std::string sid = sample_uses::sample_id(record.relative_path);
        auto same = std::find_if(facts.kmp_paths.begin(), facts.kmp_paths.end(),
                                 [&](const auto& entry) { return entry.first == sid; });
        if (same != facts.kmp_paths.end())
            same->second = record.path;
        else
            facts.kmp_paths.emplace_back(sid, record.path);
    }
    // Each file is asked about on its own, so one that cannot be read loses only its own answer
    // and the others are still judged.
    for (const auto& entry : facts.kmp_paths) {
        try {
            // Read by its name below the set's folder, as the record keeps it.
            const doctor::KmpPaths named{{entry.first, name_in_set(donor, entry.second)}};
            for (const std::string& sid : doctor::deleted_multisamples(named, set_ref_of(donor)))
                facts.deleted_kmps.insert(sid);
        } catch (const std::exception&) {
            // A damaged multisample file is no placeholder.
        }
    }
    // The faults are moved out, as the list they come from is not used again. The sample id is the
    // same key the multisample paths are kept under.
    for (UnplayableSample& sample : unplayable_samples(donor))
        facts.unplayable[sample_uses::sample_id(sample.file->relative_path)] = std::move(sample.faults);
    // Stored only once everything is worked out. If a step above throws, the entry stays without
    // facts and the next call starts over.
    kept.facts = std::move(facts);
    return *kept.facts;
}

// ---------------------------------------------------------------------------------------------
// Scanning

Json DoctorService::scan(const Json& params) {
    const RequestStamps stamps(*this);
    Frame work;
    bool cached = false;
    Kept* kept = nullptr;
    // The frame and the pointer are declared outside the block because the rest of the scan uses
    // them. A drift met in either step reaches the client as a ValueError with fixed words.
    try {
        work = frame(params, false);
        kept = &graph_for(work, cached);
    } catch (const TidyDrift&) {
        throw ValueError(std::string(DRIFT_MESSAGE));
    }
    const ScanFacts& facts = facts_for(*kept, work);
    const dg::Graph& graph = *kept->graph;
    const Bytes& primary = *kept->data;

    // The input refers to the graph, the index and the bytes without owning them. All three belong
    // to the kept entry, so graph_for must not run again before the scan is done.
    doctor::ScanInput inp{graph, *graph.index, ByteView(primary)};
    inp.known_inits = &facts.known;
    inp.unreadable_kmps = graph.unread_kmps.value_or(std::vector<std::string>{});
    inp.held_sampling = facts.held;
    // Each damaged program is handed over as kind, bank and slot, the coordinates the checks work
    // with.
    if (graph.damaged_programs)
        for (const ref_index::ResourceKey& key : *graph.damaged_programs)
            inp.damaged.emplace_back(key.kind, key.bank, key.slot);
    inp.extras.project = &state_.project();
    inp.extras.donor = work.donor;
    inp.extras.primary_name = std::filesystem::path(work.primary).filename().string();
    inp.extras.platform = facts.platform;
    inp.extras.userbank = facts.userbank;
    inp.extras.held = facts.held;
    inp.extras.kmp_paths = facts.kmp_paths;
    inp.extras.deleted_kmps = facts.deleted_kmps;
    inp.unplayable_samples = facts.unplayable;
    Json result = doctor::scan(inp);

    // A check that failed does not fail the scan: the reply keeps the list of them and the log
    // gets their number.
    if (!result["failed"].empty())
        log_event(host_.log(), "doctor_scan_failed_checks", Json{{"count", result["failed"].size()}});

    const std::string& platform = facts.platform;
    // Adds the keyboard's own words to each object of a finding. This comes before the severity
    // filter and the limit, so each finding that stays in the reply has been through it.
    for (Json& finding : result["findings"]) {
        if (!finding.contains("objects") || !finding["objects"].is_array()) continue;
        for (Json& object : finding["objects"]) {
            if (!object.is_object()) continue;
            auto item = object.find("item");
            if (item != object.end() && json_truthy(*item) && item->is_object() && !item->empty()) {
                try {
                    const std::string kind = item->at("kind").get<std::string>();
                    const std::int64_t bank = doctor_numbered_kind(kind) ? 0 : to_whole_number(item->at("bank"));
                    // "position" wins over "slot", and an item with neither is placed at 0.
                    const std::int64_t position = item->contains("position") ? to_whole_number(item->at("position"))
                                                  : item->contains("slot")   ? to_whole_number(item->at("slot"))
                                                                             : 0;
                    object["where"] = korg_where(platform, kind, bank, position);
                } catch (const KeyError&) {
                } catch (const TypeError&) {
                } catch (const ValueError&) {
                } catch (const nlohmann::json::exception&) {
                    // No words for an item that cannot be read; the rest of the reply stands.
                }
            }
            auto reaches = object.find("reaches");
            if (reaches != object.end() && json_truthy(*reaches) && !reaches->empty()) {
                // A reference has to be kind, bank and slot, exactly three parts. Unlike an item
                // that cannot be read, a wrong one ends the scan with an error.
                if (!reaches->is_array() || reaches->size() != 3) throw ValueError("A reference could not be read.");
                object["reachesWhere"] = korg_where(platform, (*reaches)[0].get<std::string>(),
                                                    to_whole_number((*reaches)[1]), to_whole_number((*reaches)[2]));
            }
        }
    }

    const std::string severity = doctor_text(params, "severity");
    if (!severity.empty()) {
        // An unknown severity is refused instead of giving an empty list, which would look like a
        // set without problems.
        if (std::find(doctor::SEVERITIES.begin(), doctor::SEVERITIES.end(), severity) == doctor::SEVERITIES.end())
            throw ValueError("Choose Blocking, Warning or Info.");
        // The matching findings are moved out one by one and the old list is then replaced whole.
        // Other members of the result, its counts among them, are left as the full scan made them.
        Json kept_findings = Json::array();
        for (Json& finding : result["findings"])
            if (finding["severity"] == severity) kept_findings.push_back(std::move(finding));
        result["findings"] = std::move(kept_findings);
        result["severity"] = severity;
    }
    // -1 stands for no limit, and then the reply has no "truncated" member. A limit of 0 is a real
    // one and leaves no findings.
    const std::int64_t limit = safe_int(doctor_param(params, "limit"), -1);
    if (limit >= 0) {
        // A new key moves the reply's members: the findings are taken by reference only after it.
        const bool more = static_cast<std::int64_t>(result["findings"].size()) > limit;
        // Exactly as many findings as the limit is not truncated: with a limit of 10, twelve
        // findings give true and lose the last two, while ten give false and stay whole.
        result["truncated"] = more;
        Json& findings = result["findings"];
        if (more) findings.erase(findings.begin() + limit, findings.end());
    }

    Json out{{"packageId", work.package_id},
             {"setName", work.donor->name},
             {"library", graph.library},
             {"changes", doctor_changes(work.recipe)},
             {"graphMs", kept->ms},
             {"notes", Json(graph.notes)}};
    // The scan's members come after the set's own, and one with the same name would replace the
    // value above.
    for (auto& [key, value] : result.items()) out[key] = std::move(value);
    return out;
}

Json DoctorService::on_doctor_scan(const Json& params) {
    // Checked here and not in scan, because the repair requests also call scan after making this
    // check themselves.
    host_.sessions().require_session();
    return scan(params);
}

// ---------------------------------------------------------------------------------------------
// The graph

Json DoctorService::on_doctor_graph(const Json& params) {
    // Answers in one of two shapes: without a node, the summary of the whole graph; with one, the
    // walk that starts from it. Both begin with the same members about the set.
    host_.sessions().require_session();
    Frame work = frame(params, false);
    bool cached = false;
    const Kept& kept = graph_for(work, cached);
    last_cached_ = cached;
    const dg::Graph& graph = *kept.graph;
    Json out{{"packageId", work.package_id},
             {"setName", work.donor->name},
             {"library", graph.library},
             {"changes", doctor_changes(work.recipe)},
             {"buildMs", kept.ms},
             {"cached", cached}};
    const Json node = doctor_param(params, "node");
    // Only an absent or null node asks for the summary. Any other value is read as a node and has
    // to be one.
    if (node.is_null()) {
        const Json summary = graph.summary();
        for (const auto& [key, value] : summary.items()) out[key] = value;
        return out;
    }
    const std::string start = dg::node_id(node);
    // An absent or empty direction means both. Other text must match one of the known directions
    // exactly.
    const std::string direction = json_truthy(doctor_param(params, "direction"))
                                      ? json_str(doctor_param(params, "direction"))
                                      : std::string(dg::BOTH);
    if (std::find(dg::DIRECTIONS.begin(), dg::DIRECTIONS.end(), direction) == dg::DIRECTIONS.end())
        throw ValueError("Choose uses, usedBy or both.");
    const Json depth_param = doctor_param(params, "depth");
    // One step is the default, for a missing depth and as the fallback for one that is not a
    // number.
    const std::int64_t depth = depth_param.is_null() ? 1 : safe_int(depth_param, 1);
    const bool external = json_truthy(doctor_param(params, "external"));
    // A well-formed id can still name something this set does not have, so it is looked up before
    // the walk.
    if (!graph.nodes.find(start)) throw ValueError("This set has nothing there.");
    const Json walked = graph.walk(start, direction, depth, external).to_json();
    for (const auto& [key, value] : walked.items()) out[key] = value;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Repairs

DoctorService::RepairState DoctorService::repair_state(const Json& params) {
    // Gathers what the three repair requests share: a fresh scan, the finding, an editing context
    // with the recipe's ops in it, and the repairs on offer. Nothing is taken from the client but
    // the ids, so a finding from an old scan cannot be acted on once it is gone.
    RepairState out;
    const std::string package = edit_.edit_package(params);
    const std::string finding_id = doctor_trim(doctor_text(params, "findingId"));
    if (finding_id.empty()) throw ValueError("Choose a problem to repair.");
    // Only the package id is passed on. A severity or limit from the client would cut the list and
    // could hide the very finding being repaired.
    out.scan = scan(Json{{"packageId", package}});
    for (const Json& finding : out.scan["findings"])
        if (finding["id"] == finding_id) {
            // Copied, as the finding is still needed after the loop; the scan is kept as well, for
            // the comparison made after a repair.
            out.finding = finding;
            break;
        }
    if (out.finding.is_null()) throw ValueError("That problem is not found in this set any more. Check the set again.");
    if (!dr::repairable(out.finding)) throw ValueError("Plexa Studio has no repair for this problem yet.");
    // A second frame, this time with its state, since the scan keeps its own frame to itself and
    // the context needs the buffers.
    out.frame = frame(Json{{"packageId", package}});
    const Frame& work = out.frame;
    out.ctx.emplace(tidy_.context_factory(*work.donor, work.primary)(work.state.buffers, doctor_ops(work.recipe)));
    // The first object of the finding is the Set List slot the repair is about; its "list" and
    // "slot" are read from here on.
    const Json& slot = out.finding["objects"][0];
    try {
        // The list is matched by its "index" member, because the view's order is not relied on,
        // while the slot is used directly as a position in the list's slots.
        const std::int64_t list = to_whole_number(slot.at("list"));
        const Json view = bank_editing::set_lists_view(*out.ctx, list);
        for (const Json& entry : view.at("lists"))
            if (entry.at("index") == list) {
                out.nickname = json_str(entry.at("slots").at(static_cast<std::size_t>(to_whole_number(slot.at("slot"))))
                                            .at("nickname"));
                break;
            }
    } catch (const std::exception&) {
        // A Set List view that cannot be read leaves the slot without a name.
        out.nickname.clear();
    }
    const slot_occupancy::KnownInits file_known =
        set_tidying::tidy_known(ByteView(work.state.buffers.at(std::string(ref_index::PRIMARY))));
    // Two sources tell which contents count as initial: the primary buffer as it stands and, when
    // it has any, the context. The list holds plain pointers, which is fine because choices uses
    // them while both are alive.
    std::vector<const slot_occupancy::KnownInits*> known{&file_known};
    if (out.ctx->known_inits) known.push_back(out.ctx->known_inits.get());
    out.options = dr::choices(out.finding, *out.ctx, known, out.nickname);
    // A finding can be of a repairable kind and still have nothing to offer in this set; that is
    // refused with the same words as an unrepairable one.
    if (!out.options.is_array() || out.options.empty())
        throw ValueError("Plexa Studio has no repair for this problem yet.");
    return out;
}

DoctorService::RepairState DoctorService::chosen(const Json& params) {
    RepairState out = repair_state(params);
    const Json choice = doctor_param(params, "choice");
    // A missing choice becomes the empty id and is looked up like any other, so it normally ends
    // in the refusal below.
    const std::string choice_id = choice.is_null() ? std::string() : (choice.is_string() ? choice.get<std::string>() : json_str(choice));
    out.choice = dr::find_choice(out.options, choice_id);
    if (!out.choice) throw ValueError("Choose one of the repairs offered.");
    // Made from the recipe's digest, the finding and the choice. The same three give the same
    // token, so a repair can make it again and compare without anything being stored at the
    // preview; another op in the recipe or another choice changes it.
    out.token = dr::preview_token(recipe_digest(out.frame.recipe), json_str(out.finding["id"]), *out.choice);
    return out;
}

Json DoctorService::on_doctor_repairs(const Json& params) {
    host_.sessions().require_session();
    const RepairState work = repair_state(params);
    const Json& slot = work.finding["objects"][0];
    Json choices = Json::array();
    for (const Json& choice : work.options) {
        if (!choice.is_object()) throw TypeError("A repair choice could not be read.");
        Json shown = Json::object();
        // "op" is what the repair does internally; the app gets the other members, such as the id
        // and the label, and sends back only the id.
        for (const auto& [key, value] : choice.items())
            if (key != "op") shown[key] = value;
        choices.push_back(std::move(shown));
    }
    return Json{{"packageId", work.frame.package_id},
                {"findingId", work.finding["id"]},
                {"title", work.finding["title"]},
                {"slot", Json{{"list", slot["list"]}, {"slot", slot["slot"]}, {"nickname", work.nickname}}},
                {"choices", std::move(choices)}};
}

Json DoctorService::on_doctor_repair_preview(const Json& params) {
    host_.sessions().require_session();
    RepairState work = chosen(params);
    // Works the op out against the context to learn what it would do. Nothing is written to the
    // project here, so a preview can be asked for again and again.
    const set_tidying::MadeOp made =
        set_tidying::make_op(*work.ctx, json_str((*work.choice)["op"]["type"]), dr::op_params(*work.choice));
    Json out{{"packageId", work.frame.package_id},
             {"findingId", work.finding["id"]},
             {"choice", (*work.choice)["id"]},
             {"label", (*work.choice)["label"]},
             {"token", work.token}};
    const Json preview = set_tidying::preview_json(made.resolution);
    for (const auto& [key, value] : preview.items()) out[key] = value;
    return out;
}

Json DoctorService::on_doctor_repair(const Json& params) {
    host_.sessions().require_session();
    RepairState work = chosen(params);
    const Json token = doctor_param(params, "token");
    // A missing or null token becomes "" and fails the comparison like a wrong one, so a repair
    // cannot skip its preview.
    const std::string sent = token.is_string() ? token.get<std::string>() : (json_truthy(token) ? json_str(token) : "");
    // The token to match was made just now from the current recipe. If another edit came after the
    // preview, the digests differ and the repair stops before anything changes.
    if (sent != work.token) throw ValueError("The set changed since this repair was previewed. Preview it again.");
    const std::string package_id = work.frame.package_id;
    set_tidying::MadeOp made =
        set_tidying::make_op(*work.ctx, json_str((*work.choice)["op"]["type"]), dr::op_params(*work.choice));
    made.entry["origin"] = "setInspector";
    const Json preview = set_tidying::preview_json(made.resolution);
    Json out{{"packageId", package_id}, {"findingId", work.finding["id"]}};
    // A repair with no effect is answered with its preview and "applied" false, and adds neither
    // an op to the recipe nor a step to the history.
    if (!made.resolution.does_something()) {
        out["applied"] = false;
        for (const auto& [key, value] : preview.items()) out[key] = value;
        return out;
    }
    const std::string label = "Set Inspector: " + json_str(made.entry["label"]) + " in '" + work.frame.donor->name + "'";
    // The stored recipe as the project holds it (the frame's copy carries the digests read now).
    Json stored = parse_json(dump_json_compact(work.frame.recipe));
    // The ops are copied, extended by one and put back, so a recipe that had no list yet gets one.
    Json ops = doctor_ops(stored);
    ops.push_back(made.entry);
    stored["ops"] = std::move(ops);
    TidyService::sync_replaceable(stored);
    // Counts from zero, so with three ops now in the recipe the index is 2. Read after
    // sync_replaceable, from the recipe as it will be stored.
    const std::int64_t index = static_cast<std::int64_t>(stored["ops"].size()) - 1;
    state_.audited_change("diagnosis_repair", OpRefs{.summary = label, .target_ref = "SET " + package_id},
                          [&](const std::string&) -> std::optional<std::string> {
                              Project& project = state_.project();
                              // The whole table of recipes is copied and set again with only this
                              // set's entry replaced, so the recipes of other sets carry over.
                              Json recipes = project.tidy().is_object() ? project.tidy() : Json::object();
                              recipes[package_id] = stored;
                              project.set_tidy(std::move(recipes));
                              project.touch();
                              return label;
                          },
                          StepPlace{package_id, work.frame.donor->name, "duplicates"});
    // The change is stored: a check that cannot run after it leaves its outcome unknown.
    Json check;
    Json counts;
    try {
        // The new op changes the recipe's digest and with it the key, so this scan builds a new
        // graph. The finding, the earlier scan and the frame in `work` are copies and stay valid.
        const Json after = scan(Json{{"packageId", package_id}});
        check = dr::check(work.scan, after, json_str(work.finding["id"]));
        counts = after["counts"];
    } catch (const std::exception&) {
        // A null "gone" says unknown, not false: the repair is stored, but nobody can say whether
        // the problem went away.
        check = Json{{"gone", nullptr}, {"new", Json::array()}};
        counts = nullptr;
    }
    log_event(host_.log(), "diagnosis_repair",
              Json{{"kind", (*work.choice)["kind"]}, {"gone", check["gone"]}, {"new", check["new"].size()}});
    out["applied"] = true;
    out["label"] = label;
    out["opIndex"] = index;
    out["check"] = std::move(check);
    out["findingCounts"] = std::move(counts);
    // `preview` was made before the change, so the reply describes what the repair did and not the
    // state after it.
    for (const auto& [key, value] : preview.items()) out[key] = value;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Duplicates

std::shared_ptr<duplicates::SetSide> DoctorService::duplicate_side(const std::string& package_id,
                                                                   const DonorRecord& donor,
                                                                   const std::optional<SideInputs>& given) {
    std::string side_stamp;
    auto side = std::make_shared<duplicates::SetSide>();
    // Two ways to a side. Without `given`, the set is read from its files and the side is kept
    // with their stamps; with it, the side takes over what the kept graph already holds and reads
    // no set file for it.
    if (!given) {
        const std::string path = LoadedSets::primary_pcg(donor);
        // The set's file as every read of it opens it: missing, or led out of its folder, it is
        // told now, never met in a side kept from before.
        (void)open_set_file(set_ref_of(donor), path, set_file_cap(SetFileKind::Pcg));
        stamp(side_stamp, set_ref_of(donor), path);
        stamp_samples(side_stamp, donor);
        auto kept = duplicate_sides_.find(package_id);
        // The stamp covers the .PCG file and every sample file, so any of them changed, gone or
        // back again means a new side.
        if (kept != duplicate_sides_.end() && kept->second.first == side_stamp) return kept->second.second;
        side->data = std::make_shared<const Bytes>(read_set_file(set_ref_of(donor), path, SetFileKind::Pcg));
        side->index = std::make_shared<const ref_index::ReferenceIndex>(ref_index::build_index(ByteView(*side->data)));
        // A null recipe: another set is compared as its file stands, without the changes its own
        // recipe would make. An empty fingerprint leaves the side without identities.
        side->library = edit_.library_fingerprint(package_id, Json());
        if (!side->library.empty())
            side->identities = std::make_shared<const object_fingerprint::IdentityMap>(
                object_fingerprint::identity_map(Json::object(), side->library));
    } else {
        side->data = given->data;
        side->index = given->index;
        side->identities = given->identities;
        side->library = given->library;
        if (given->view) side->kmps = given->view->kmps;
    }
    side->name = package_id;
    side->label = donor.name;
    side->set = set_ref_of(donor);
    const slot_occupancy::KnownInits known = set_tidying::tidy_known(ByteView(*side->data));
    // Needs the index, the bytes and the known initial contents, so it comes after both ways of
    // filling them.
    side->free = duplicates::free_slots(*side->index, ByteView(*side->data), known);
    for (const FileRecord& record : donor.ksf_files) side->ksf_paths.set(sample_uses::sample_id(record.relative_path), record.path);
    for (const FileRecord& record : donor.kmp_files) side->kmp_paths.set(sample_uses::sample_id(record.relative_path), record.path);
    side->platform = duplicates::platform_of(ByteView(*side->data));
    side->userbank = LoadedSets::userbank_uuid(donor);
    // Stored last, so a side that could not be finished is never kept. A side made from `given`
    // belongs to the kept graph and would be out of place here, where sides are found by file
    // stamps alone.
    if (!given) duplicate_sides_[package_id] = {side_stamp, side};
    return side;
}

// Lends the comparison plain pointers to the sides and three functions to ask about files and
// objects. `held` owns the sides and must stay alive until the report is back.
Json DoctorService::duplicates_report(const std::vector<std::shared_ptr<duplicates::SetSide>>& held) {
    std::vector<duplicates::SetSide*> sides;
    std::map<std::string, duplicates::SetSide*> by_key;
    for (const auto& side : held) {
        sides.push_back(side.get());
        by_key[side->name] = side.get();
    }
    std::unordered_map<std::string, std::int64_t> sizes;
    // Gives null when either the set or the sample is not known, which the functions below turn
    // into "no payload" and size -1.
    const auto path_of = [&](const std::string& set, const std::string& sid) -> const std::string* {
        auto side = by_key.find(set);
        return side == by_key.end() ? nullptr : side->second->ksf_paths.find(sid);
    };
    const duplicates::PayloadOf payload_of = [&](const std::string& set, const std::string& sid) -> std::optional<std::string> {
        const std::string* path = path_of(set, sid);
        if (!path) return std::nullopt;
        std::string key;
        stamp(key, by_key.find(set)->second->set, *path);
        // The seven characters are the ending append_stamp writes for a missing file, line break
        // included. Such a file has no payload to compare.
        if (key.size() >= 7 && key.compare(key.size() - 7, 7, "|-1|-1\n") == 0) return std::nullopt;
        auto [it, added] = payload_keys_.try_emplace(key);
        if (added) it->second = payload_key(set_ref_for(by_key.find(set)->second->set, *path), *path);
        return it->second;
    };
    const duplicates::SizeOf size_of = [&](const std::string& set, const std::string& sid) -> std::int64_t {
        const std::string* path = path_of(set, sid);
        if (!path || path->empty()) return -1;
        // Sizes are remembered for this report only, by path, so a sample shared by many objects
        // is examined once.
        auto [it, added] = sizes.try_emplace(*path, 0);
        if (added) it->second = stamp_of(by_key.find(set)->second->set, *path).size;
        return it->second;
    };
    const duplicates::Describe describe = [](duplicates::SetSide& side, const ref_index::Coord& coord) {
        const ref_index::ObjectEntry* entry = side.index->objects.find(coord);
        // Stays null when the side has no identities or none for this place, so the member is
        // there either way.
        Json identity;
        if (side.identities)
            if (std::optional<object_fingerprint::ObjectFingerprint> at = side.identities->at(coord)) identity = at->id;
        return Json{{"item", edit_item::item_dict(coord)},
                    {"name", entry ? entry->name : std::string()},
                    {"where", korg_where(side.platform, coord.kind, coord.bank, coord.slot)},
                    {"identity", identity},
                    {"library", side.library}};
    };
    return duplicates::report(sides, payload_of, size_of, describe);
}

Json DoctorService::on_doctor_duplicates(const Json& params) {
    host_.sessions().require_session();
    const RequestStamps stamps(*this);
    Frame work = frame(params, false);
    bool cached = false;
    Kept& kept = graph_for(work, cached);
    // Made once per kept graph, from the graph's own bytes, index and identities, so the
    // comparison sees the same set the scan does.
    if (!kept.dup_side) {
        SideInputs inputs;
        if (!work.donor->kmp_files.empty() || !work.donor->ksf_files.empty()) {
            inputs.view = views_.sample_browsing(Json{{"packageId", work.package_id}});
            if (inputs.view) inputs.view->ensure_usage();
        }
        inputs.data = kept.data;
        inputs.index = kept.graph->index;
        inputs.identities = kept.graph->identities;
        inputs.library = kept.graph->library;
        kept.dup_side = duplicate_side(work.package_id, *work.donor, inputs);
    }
    std::vector<std::shared_ptr<duplicates::SetSide>> held{kept.dup_side};
    Json not_compared = Json::array();
    const Json across = doctor_param(params, "across");
    // Only a literal false limits the report to this set. An absent value, null and even 0 all
    // compare across the project.
    if (!(across.is_boolean() && !across.get<bool>())) {
        // Sides of sets that left the project go with them.
        std::set<std::string> present;
        for (const DonorRecord& donor : state_.project().donor_records) present.insert(provenance_package_id(donor));
        // Without this the map would keep the bytes and index of each set ever compared, as
        // nothing else here takes entries out.
        std::erase_if(duplicate_sides_, [&](const auto& entry) { return !present.contains(entry.first); });
        for (const DonorRecord& donor : state_.project().donor_records) {
            const std::string id = provenance_package_id(donor);
            // Skips records without a package id, the set itself, which is already first in the
            // list, and records with no .PCG file to read.
            if (id.empty() || id == work.package_id || donor.pcg_files.empty()) continue;
            try {
                held.push_back(duplicate_side(id, donor, std::nullopt));
            } catch (const std::exception& fault) {
                // One set that cannot be read leaves only itself out of the comparison.
                not_compared.push_back(donor.name);
                log_event(host_.log(), "doctor_duplicates_set_skipped", Json{{"error", fault_type_name(fault)}});
            }
        }
    }
    // The report reads nothing but the sides (this graph's and the others', each kept while its
    // files keep their stamps), so the same sides give the same report.
    std::string compared = across.is_boolean() && !across.get<bool>() ? "alone\n" : "across\n";
    // Starts at 1 because the first side is this graph's own: the report is stored on the kept
    // entry, which is replaced when that set changes. The others are told apart by name and file
    // stamps.
    for (std::size_t at = 1; at < held.size(); ++at) {
        compared += held[at]->name;
        compared += '\n';
        compared += duplicate_sides_[held[at]->name].first;
    }
    // The names left out are part of the text too, so a set that starts or stops being readable
    // leads to a new report.
    compared += dump_json_compact(not_compared);
    if (!kept.duplicates || kept.duplicates->first != compared)
        kept.duplicates = {std::move(compared), duplicates_report(held)};
    // A copy, because its values are moved into the reply below while the kept report has to stay
    // whole for the next request.
    Json found = kept.duplicates->second;
    Json out = Json::object();
    Json::object_t& members = out.get_ref<Json::object_t&>();
    // Room first: the ordered map copies its members, values and all, whenever it grows.
    members.reserve(5 + found.size());
    members.emplace_back("packageId", work.package_id);
    members.emplace_back("setName", work.donor->name);
    members.emplace_back("library", kept.graph->library);
    members.emplace_back("changes", doctor_changes(work.recipe));
    members.emplace_back("notCompared", std::move(not_compared));
    for (auto& [key, value] : found.items()) out[key] = std::move(value);
    return out;
}

}  // namespace quorvex
