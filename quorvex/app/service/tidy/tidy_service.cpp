/*
 * Keeps the changes a user makes to a set as a recipe of operations in the project, and works out
 * the tidied set by replaying that recipe over the set's .PCG and companion file. A request first
 * builds a Frame (sources, recipe, buffers), then turns its buffers into a context against which
 * one operation or report is resolved. Apply and remove store a new recipe inside an audited
 * change; save writes a copy elsewhere. Files read, replayed states and init records are shared
 * between requests, found again by file identity, content digest and operation digests.
 */
#include "service/tidy/tidy_service.hpp"

#include <algorithm>
#include <cstring>

#include "core/export/write_places.hpp"
#include "files/identity/file_answers.hpp"
#include "core/edit/bank_editing.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/planning/base_assembly.hpp"
#include "core/planning/merge_planning.hpp"
#include "models/recipe_types.hpp"
#include "core/tidy/merge_tidying.hpp"
#include "core/tidy/space_tidying.hpp"
#include "models/project_schema.hpp"
#include "parsers/set_files.hpp"
#include "service/context/host_context.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "files/named/named_places.hpp"
#include "files/held/unique_fd.hpp"
#include "files/hooks/step_hooks.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

using set_tidying::Coord;
using set_tidying::FileBuffers;

// A missing key, a null and another falsy value all come back as an empty string, so callers test
// for "not recorded" with empty() alone.
std::string recorded(const Json& recipe, const char* key) {
    auto member = recipe.find(key);
    if (member == recipe.end() || !json_truthy(*member)) return {};
    return json_str(*member);
}

// Gives a copy, and reads a recipe without a proper list as one with no changes, so callers can
// count and append without checking its shape.
Json ops_of(const Json& recipe) {
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !ops->is_array()) return Json::array();
    return *ops;
}

// Refuses an empty text, a sign and spaces, so a text that passes can only make std::stoll fail by
// being too large.
bool decimal_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

// A set's .PCG read as `read` reads it, its faults told as the set's file not read.
template <typename Read>
auto tidy_read(Read&& read) -> decltype(read()) {
    // Every file fault caught here leaves as a ValueError with the first fault nested inside.
    // Taking a change back relies on this: it catches ValueError and treats an unreadable file as
    // a changed one.
    try {
        return read();
    } catch (const FileError& fault) {
        // An error number of zero has no system text, so the fault's own words are used then.
        const char* described = fault.error_number() ? std::strerror(fault.error_number()) : nullptr;
        std::throw_with_nested(ValueError(std::string("We could not read the set's file: ") +
                                          (described && *described ? described : fault.what())));
    } catch (const FilePermissionError& fault) {
        const char* described = fault.error_number() ? std::strerror(fault.error_number()) : nullptr;
        std::throw_with_nested(ValueError(std::string("We could not read the set's file: ") +
                                          (described && *described ? described : fault.what())));
    } catch (const FileRefusal& fault) {
        // This call does not return, which is why the branch needs no value of its own.
        refuse_set_file_read(fault);
    }
}

}  // namespace

// To be called while the fault is being handled: throw_with_nested takes the exception in flight
// as the nested one.
void refuse_set_file_read(const FileRefusal& fault) {
    std::throw_with_nested(ValueError(std::string("We could not read the set's file: ") + fault.what()));
}

namespace {

// A .PCG the tidy reads, as the record of the set it tidies keeps it: read beneath the folder held
// for the set. With no record, the file the user named.
SetFileAt tidied_file(const DonorRecord* donor, const std::string& path) {
    return donor ? set_file_of(*donor, path) : SetFileAt{SetRef{}, path};
}

}  // namespace

Bytes read_for_tidy(const std::string& path, const SetRef& set) {
    return tidy_read([&] { return read_set_file(set, path, SetFileKind::Pcg); });
}

// Unlike read_for_tidy, this hands back the file's identity along with its bytes, so a caller can
// remember the content under it.
SetFileRead read_for_tidy_once(const std::string& path, const SetRef& set) {
    return tidy_read([&] { return read_set_file_once(set, path, SetFileKind::Pcg); });
}

void TidyService::bind_handlers(Dispatcher& table) {
    table.bind("donor.tidy_preview", *this, &TidyService::on_donor_tidy_preview);
    table.bind("donor.tidy_apply", *this, &TidyService::on_donor_tidy_apply);
    table.bind("donor.tidy_list", *this, &TidyService::on_donor_tidy_list);
    table.bind("donor.tidy_remove", *this, &TidyService::on_donor_tidy_remove);
    table.bind("donor.tidy_banks", *this, &TidyService::on_donor_tidy_banks);
    table.bind("donor.tidy_duplicates", *this, &TidyService::on_donor_tidy_duplicates);
    table.bind("donor.tidy_save", *this, &TidyService::on_donor_tidy_save);
}

// ---------------------------------------------------------------------------------------------
// Reading a request

std::pair<std::string, Json> TidyService::tidy_op_params(const Json& params) {
    // Two shapes are accepted. {"type": "x", "params": {"a": 1}} and the flat {"type": "x", "a":
    // 1} both give the type "x" and the parameters {"a": 1}. When params is an object it wins, and
    // other members beside it are ignored.
    Json op = params.is_object() && params.contains("op") ? params["op"] : Json();
    if (!json_truthy(op)) op = Json::object();
    const std::string type =
        op.is_object() && op.contains("type") && json_truthy(op["type"]) ? strip_unicode(json_str(op["type"])) : "";
    // An op sent as a plain text or number gets here with an empty type, so it is refused with the
    // same words as a missing one.
    if (!op.is_object() || type.empty()) throw ValueError("Choose what to tidy first.");
    if (auto inner = op.find("params"); inner != op.end() && inner->is_object()) return {type, *inner};
    Json out = Json::object();
    for (auto member = op.begin(); member != op.end(); ++member)
        if (member.key() != "type") out[member.key()] = member.value();
    return {type, out};
}

// The list is derived from the recipe's operations, so it has to be made again after each change
// to them and before the recipe is stored; otherwise it would describe the earlier operations.
void TidyService::sync_replaceable(Json& recipe) {
    Json slots = Json::array();
    for (const Coord& coord : merge_tidying::replaceable_slots(&recipe)) slots.push_back(coord.to_list());
    recipe["replaceable"] = std::move(slots);
}

// A stored null counts as no recipe. The new recipe made in its place has no digests yet:
// tidy_state fills them in, and nothing reaches the project until a change is applied.
Json TidyService::tidy_recipe(const std::string& package_id, const std::string& primary,
                              const std::string& companion) const {
    const Json& recipes = state_.project().tidy();
    if (recipes.is_object())
        if (auto stored = recipes.find(package_id); stored != recipes.end() && !stored->is_null()) return *stored;
    return set_tidying::new_recipe(primary, "", companion, "");
}

// ---------------------------------------------------------------------------------------------
// Kept states

TidyService::ReadFile TidyService::read_once(const std::string& path, const SetFileAt& file) {
    // The bytes and the identity they are kept under come from one descriptor, opened beneath the
    // set's held folder: a folder put at the set's name since lends neither, and is refused. The
    // test hook for a set folder swapped while a request holds it (QUORVEX_PAUSE_TIDY_READ).
    pause_at_injected_step("QUORVEX_PAUSE_TIDY_READ", path);
    const SetFileRead got = tidy_read([&] { return read_set_file_once(file.set, file.name, SetFileKind::Pcg); });
    // Where the drive's times cannot show a rewrite in place, the bytes just read are the file's
    // now: nothing read before answers for it.
    const bool told = got.identity && !identity_cannot_tell_a_rewrite(*got.identity);
    // Path and identity must both match. A hit moves to the front, so the list runs from the most
    // to the least recently used file.
    if (told)
        for (auto at = reads_.begin(); at != reads_.end(); ++at)
            if (at->path == path && at->identity == *got.identity) {
                std::rotate(reads_.begin(), at, at + 1);
                return reads_.front();
            }
    // The blank identity used when none was told never gets into the list, since only a read with
    // a usable identity is stored below.
    ReadFile read{path, got.identity.value_or(FileIdentity{}), got.bytes, ""};
    read.sha = set_tidying::sha256_bytes(ByteView(*read.bytes));
    // Only a file that stood still while it was read is remembered (read_set_file_once shares it).
    if (told) {
        // An earlier read of the same path goes first, so a path has at most one entry, the one
        // for its present content.
        std::erase_if(reads_, [&](const ReadFile& kept) { return kept.path == path; });
        reads_.insert(reads_.begin(), read);
        // A fifth file pushes out the one unused for longest.
        if (reads_.size() > 4) reads_.pop_back();
    }
    return read;
}

// The recipe is changed here when it has no operations: it takes the digests of the files just
// read, which ties the first change to them. With operations present, the recorded digests stand
// and the files are checked against them instead.
TidyService::State TidyService::tidy_state(const std::string& package_id, Json& recipe, const std::string& primary,
                                           const std::string& companion, bool with_state) {
    State out;
    const DonorRecord* donor = state_.sets().loaded_donor(package_id);
    const ReadFile main = read_once(primary, tidied_file(donor, primary));
    out.pcg = main.bytes;
    out.pcg_sha = main.sha;
    std::string companion_sha;
    if (!companion.empty()) {
        const ReadFile lists = read_once(companion, tidied_file(donor, companion));
        out.companion = lists.bytes;
        companion_sha = lists.sha;
    }
    out.companion_sha = companion_sha;
    std::optional<ByteView> companion_view;
    if (out.companion) companion_view = ByteView(*out.companion);

    const Json ops = ops_of(recipe);
    if (!ops.empty()) {
        // A recipe may have been made without a companion digest. An empty text is then passed to
        // the check, so that a companion found now is not compared with a digest that was never
        // recorded.
        const bool compare_companion = !recorded(recipe, "companionSha256").empty();
        set_tidying::check_drift_digests(recipe, main.sha, compare_companion ? companion_sha : std::string());
    } else {
        recipe["sourceSha256"] = main.sha;
        recipe["companionSha256"] = companion_sha;
    }
    // Even without the replay, the files have been read and checked against the recipe by this
    // point; only the buffers and their keys stay empty.
    if (!with_state) return out;

    // The order of these six values is a contract: keep_trial reads positions 0, 4 and 5, while
    // on_donor_tidy_remove and known_state build the same list. A value added or moved in one
    // place only would stop kept states from being found, or match the wrong ones.
    const std::vector<Json> base{package_id,
                                 main.sha,
                                 companion_sha,
                                 TIDY_VERSION,
                                 recorded(recipe, "sourceSha256"),
                                 recorded(recipe, "companionSha256")};
    out.buffers = state_of(base, recipe, ByteView(*out.pcg), companion_view, &out.keys);
    return out;
}

// Looks for the kept state that already covers most of the recipe. With states kept after 2 and
// after 4 operations and a recipe of 5 whose first 4 are the same, the second is chosen and only
// the fifth operation is run. With none to start from, the whole recipe is replayed from the
// files' bytes.
set_tidying::FileBuffers TidyService::state_of(const std::vector<Json>& base, const Json& recipe, ByteView pcg,
                                               std::optional<ByteView> companion, set_tidying::BufferKeys* keys) {
    const std::vector<std::string> digests = set_tidying::op_digests(recipe);
    const KeptState* chosen = nullptr;
    for (const KeptState& kept : states_) {
        // A state longer than the recipe cannot be used, since operations are only added to a
        // state here, not taken out of it.
        if (kept.base != base || kept.ops.size() > digests.size()) continue;
        if (!std::equal(kept.ops.begin(), kept.ops.end(), digests.begin())) continue;
        if (!chosen || kept.ops.size() > chosen->ops.size()) chosen = &kept;
    }
    if (chosen && chosen->ops.size() == digests.size()) {
        // The buffers and keys are taken before the rotate below: it moves the elements of
        // states_, after which chosen points at another state.
        FileBuffers buffers = share_->copy_of(chosen->buffers);
        if (keys) *keys = chosen->keys;
        auto at = states_.begin() + (chosen - states_.data());
        std::rotate(states_.begin(), at, at + 1);
        return buffers;
    }
    FileBuffers buffers;
    if (chosen) {
        buffers = share_->copy_of(chosen->buffers);
        // The number of operations already in the state tells where in the recipe to carry on.
        set_tidying::state_continued(buffers, recipe, chosen->ops.size());
    } else {
        buffers = set_tidying::state_after(pcg, companion, recipe);
    }
    // Chosen points into states_, which this call reorders and may reallocate, so it must not be
    // used from here on.
    keep({base, digests, buffers, {}});
    if (keys) *keys = states_.front().keys;
    return buffers;
}

void TidyService::keep(KeptState state) {
    // The key of the content is worked out once here: kept buffers never change.
    if (state.keys.primary.empty()) state.keys = set_tidying::buffer_keys(state.buffers);
    // One entry stays for each pair of base and operations. Dropping the older one before the
    // insert keeps duplicates from using up the places of other states.
    std::erase_if(states_, [&](const KeptState& kept) { return kept.base == state.base && kept.ops == state.ops; });
    states_.insert(states_.begin(), std::move(state));
    // New and reused states sit in front, so the cut takes those unused for longest.
    if (states_.size() > TIDY_STATES_KEPT) states_.resize(TIDY_STATES_KEPT);
}

// Keeps the buffers an operation was tried on as the state of the recipe with that operation
// added, which spares the next request a replay. The checks prove that the trial is what a replay
// would give; if one fails nothing is kept, and state_of works the state out when it is asked for.
void TidyService::keep_trial(const std::string& package_id, const Json& recipe, const FileBuffers& buffers,
                             const Json& stored, const Json& op, const set_tidying::Resolution& resolution,
                             FileBuffers&& trial) {
    if (trial.empty() || states_.empty() || TIDY_STATES_KEPT == 0) return;
    const KeptState& earlier = states_.front();
    // The newest kept state must be this set's, at exactly the operations that came before the new
    // one.
    if (earlier.base.empty() || earlier.base[0] != Json(package_id) || earlier.ops != set_tidying::op_digests(recipe)) return;
    if (earlier.buffers.size() != trial.size()) return;
    // The buffers the operation was resolved over must have the same files with the same content
    // as the kept state, or the trial began somewhere else.
    for (const auto& [name, bytes] : earlier.buffers) {
        if (!trial.contains(name)) return;
        auto given = buffers.find(name);
        if (given == buffers.end() || given->second != bytes) return;
    }
    const Json resolved = op.is_object() && op.contains("resolved") && json_truthy(op["resolved"]) ? op["resolved"] : Json::object();
    // A replay goes by the resolution written in the operation. If that differs from the one the
    // trial ran with, the two could end in different buffers.
    if (!(set_tidying::Resolution::from_json(resolved) == resolution)) return;
    // The digests recorded in the new recipe must be those in the base. This holds for a first
    // change too, since tidy_state writes them into the recipe before it builds the base.
    if (earlier.base.size() < 6 || earlier.base[4] != Json(recorded(stored, "sourceSha256")) ||
        earlier.base[5] != Json(recorded(stored, "companionSha256")))
        return;
    // Copied and not referred to, because earlier lies in states_, which keep is about to shift.
    std::vector<Json> base = earlier.base;
    keep({std::move(base), set_tidying::op_digests(stored), std::move(trial), {}});
}

// Operations that edit banks are let through only for the set open in Edit my set; others pass for
// each loaded set. Preview and apply both ask, so a preview does not promise a change that apply
// would refuse.
void TidyService::require_edit_mode(const std::string& package_id, std::string_view op_type) const {
    if (bank_editing::EDIT_OP_TYPES.contains(op_type) && package_id != state_.project().edit_set)
        throw ValueError("Open this set with Edit my set first.");
}

void TidyService::drop_kept_states() {
    states_.clear();
    init_memo_.reset();
    known_memo_.reset();
    // A new share is made and the old one is not emptied, because context makers handed out
    // earlier still hold it. The files in reads_ stay, as each answers only for an unchanged
    // identity.
    share_ = std::make_shared<set_tidying::ContextShare>();
}

// ---------------------------------------------------------------------------------------------
// Operation contexts

TidyService::ContextMaker TidyService::context_factory(const DonorRecord& donor, const std::string& primary) {
    // Gathers once what each context of this request needs and returns a function that makes
    // contexts from it. Taking a change back may need several contexts, one for each recipe it
    // tries, so all that depends on buffers or operations is left to that function.
    const Project& project = state_.project();
    // Slots of this set that the project's chosen sounds come from, as numbered in the set's own
    // file. They are carried over to the tidied numbering later, when the operations are known.
    std::set<Coord> placed;
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty() || patch.donor_record_id != donor.id) continue;
        std::optional<PcgObjectKey> key;
        try {
            PcgMergePlan scratch;  // its warnings are not this request's
            // The key names the object a sound stands for: type, bank and slot. A bank label "3"
            // with slot 12 becomes bank 3, slot 12; a label that is not a plain number is passed
            // over.
            key = object_key_from_patch(patch, scratch);
        } catch (const std::exception&) {
            continue;  // a sound whose object cannot be told keeps nothing of the set
        }
        if (!key) continue;
        const std::string bank = strip_unicode(key->bank_label);
        if (!decimal_digits(bank)) continue;
        try {
            placed.insert(Coord{key->object_type, std::stoll(bank), key->slot_index});
        } catch (const std::out_of_range&) {
            // Digits alone can still be too many for a 64-bit number; such a label protects no
            // slot and does not stop the request.
            continue;
        }
    }

    const SetsByFile other_sets = project_set_pcg_sets(project);
    std::vector<fs::path> others;
    // The set's own .PCG is left out because the searches below take it separately from the
    // others.
    for (const std::string& path : project_set_pcgs(project))
        if (path != primary) others.emplace_back(path);

    // Init records found stay with the engine while the set's and the other sets' files stay the same,
    // each looked at beneath its set's held folder as its readers open it.
    auto found = std::make_shared<std::map<InitKey, std::optional<Bytes>>>();
    // The identities stand in a fixed order, the set's own file first and then the others, and are
    // compared as a whole list. An empty optional means the memos are not to be used for this
    // request.
    std::optional<std::vector<FileIdentity>> identity = std::vector<FileIdentity>{};
    try {
        const SetFileAt main = set_file_of(donor, primary);
        identity->push_back(look_at_set_file_identity_or_throw(main.set, main.name));
        for (const fs::path& other : others) {
            const SetFileIn file = set_file_in(other_sets, other);
            identity->push_back(look_at_set_file_identity_or_throw(file.set, file.name));
        }
        // A file whose times cannot show a rewrite in place is read as it is now, never from a memo.
        if (std::any_of(identity->begin(), identity->end(), identity_cannot_tell_a_rewrite)) identity.reset();
    } catch (const std::exception& fault) {
        // A file that cannot be looked at costs only the memo: the records are then searched for
        // afresh. A fault of another kind is not about the files and goes on up.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault) && !dynamic_cast<const TypeError*>(&fault))
            throw;
        identity.reset();
    }
    if (identity) {
        // Changed files bring in a new map and leave the old one as it is, since contexts made
        // earlier may still hold it through their shared pointer.
        if (!init_memo_ || init_memo_->first != *identity) init_memo_.emplace(*identity, found);
        found = init_memo_->second;
    }
    // The operations run later: each .PCG they read is read as a file of its set.
    SetsByFile run_sets = other_sets;
    // The set's own file is added to the others' table, because reads made inside an
    // InventoryRunScope look up the set of each .PCG there.
    const SetFileAt main = set_file_of(donor, primary);
    run_sets[primary] = SetOfFile(main.set, main.name.is_relative() ? main.name : fs::path());
    // All captures are by value or shared pointer, since this runs long after context_factory has
    // returned.
    set_tidying::FindInit find_init = [found, primary, others, run_sets](std::string_view kind, std::string_view tag,
                                                                         std::int64_t size) -> std::optional<Bytes> {
        InitKey key{std::string(kind), std::string(tag), size};
        auto known = found->find(key);
        // A search that finds nothing is stored as well, so the same kind, tag and size are not
        // searched for twice while the files stay the same.
        if (known == found->end()) {
            const InventoryRunScope run(run_sets);
            known = found->emplace(key, base_assembly::init_object_for(kind, tag, size, primary, others)).first;
        }
        return known->second;
    };

    auto known = std::make_shared<KnownSlot>();
    if (identity) {
        // Unlike the init records, this memo is also keyed by the paths, so the same files under
        // other names do not match.
        std::pair<std::vector<std::string>, std::vector<FileIdentity>> files{{primary}, *identity};
        for (const fs::path& other : others) files.first.push_back(other.string());
        if (!known_memo_ || known_memo_->first != files) known_memo_.emplace(std::move(files), known);
        known = known_memo_->second;
    }
    auto known_inits = [known, primary, others, run_sets]() {
        // Worked out at the first context and then shared through the slot. A failed attempt
        // leaves a null there, which counts as an answer and is not tried again for this slot.
        if (!*known) {
            try {
                const InventoryRunScope run(run_sets);
                // Each .PCG by its set and its name below that set's folder, as the run reads it.
                const auto of_its_set = [&run_sets](const fs::path& pcg) {
                    SetFileIn file = set_file_in(run_sets, pcg);
                    return slot_occupancy::SetPcg{std::move(file.set), std::move(file.name)};
                };
                std::vector<slot_occupancy::SetPcg> sources;
                for (const fs::path& other : others) sources.push_back(of_its_set(other));
                *known = std::make_shared<const slot_occupancy::KnownInits>(
                    slot_occupancy::known_for_pcg(of_its_set(primary), nullptr, std::nullopt, sources, true));
            } catch (const std::exception& fault) {
                // Unreadable files are tolerated here because resolving can go on without this
                // knowledge; other faults are passed up.
                if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault)) throw;
                *known = nullptr;  // the resolvers work without them
            }
        }
        return **known;
    };

    // The set open in Edit my set sees its samples; so does a set whose recipe already edits them,
    // so that the guard still keeps its other changes off the deleted samples.
    const DonorRecord* open = state_.sets().loaded_donor(state_.project().edit_set);
    const bool open_here = open && open->id == donor.id;
    const EditHooks hooks = edit_hooks_;
    // A plain pointer to the caller's record: neither the maker nor a context made by it may be
    // used once that record is gone.
    const DonorRecord* record = &donor;
    return ContextMaker{[placed, find_init, known_inits, set_name = donor.name, hooks, record, open_here,
                         share = share_](FileBuffers buffers, const Json& ops, set_tidying::BufferKeys keys) {
        // Only the operations are needed to follow slots and marks, so a small recipe is built
        // around them; something other than a list counts as none.
        const Json recipe = Json{{"ops", ops.is_array() ? ops : Json::array()}};
        auto where = set_tidying::placement_map(recipe);
        set_tidying::ResolveContext ctx =
            set_tidying::context_for(std::move(buffers), std::nullopt, share, std::move(keys));
        ctx.set_name = set_name;
        // A sound taken from slot 5 that an operation moved to slot 9 is protected at slot 9. A
        // slot whose content no longer has a place is left out.
        for (const Coord& coord : placed)
            if (std::optional<Coord> now = where(coord)) ctx.placed.insert(*now);
        ctx.find_init = find_init;
        ctx.known_inits = known_inits();
        ctx.marked = merge_tidying::marked_in(&recipe);
        if (hooks.donor) ctx.donor = hooks.donor;
        if (hooks.sample_set && (open_here || sample_editing::has_sample_ops(recipe))) {
            const sample_editing::SampleEdits edits = sample_editing::edits_of(recipe["ops"]);
            ctx.sample_edits = edits.to_json();
            // Handed over as a function, so the sample set is fetched only if an operation asks
            // for it.
            ctx.sample_set = [hooks, record]() { return hooks.sample_set(*record); };
            if (hooks.sample_store) ctx.sample_store = hooks.sample_store();
        }
        return ctx;
    }};
}

// ---------------------------------------------------------------------------------------------
// Requests

TidyService::Frame TidyService::frame(const Json& params) {
    // The session is checked here and not in frame_of, so a caller that goes straight to frame_of
    // has to check it first.
    host_.sessions().require_session();
    return frame_of(params.is_object() && params.contains("packageId") ? params["packageId"] : Json());
}

TidyService::Frame TidyService::frame_of(const Json& package_id, bool with_state) {
    Frame out;
    TidySources sources = state_.sets().tidy_sources(package_id);
    out.package_id = sources.package_id;
    out.donor = sources.donor;
    out.primary = sources.main_pcg;
    out.companion = sources.companion_pcg;
    // The recipe has to be in place before the state: tidy_state writes the files' digests into it
    // or checks the files against it, and apply later stores this same recipe.
    out.recipe = tidy_recipe(out.package_id, out.primary, out.companion);
    out.state = tidy_state(out.package_id, out.recipe, out.primary, out.companion, with_state);
    return out;
}

// Takes the same path as apply up to the resolved operation, so the user sees what applying would
// do; nothing is written to the project.
Json TidyService::on_donor_tidy_preview(const Json& params) {
    Frame work = frame(params);
    auto [type, op_params] = tidy_op_params(params);
    require_edit_mode(work.package_id, type);
    set_tidying::ResolveContext ctx =
        context_factory(*work.donor, work.primary)(std::move(work.state.buffers), ops_of(work.recipe), work.state.keys);
    const set_tidying::MadeOp made = set_tidying::make_op(ctx, type, op_params);
    // The context is given away here for its index to be reused, so whatever is needed from it
    // must be taken before this line.
    set_tidying::keep_index(std::move(ctx));
    Json out = Json{{"packageId", work.package_id}};
    const Json preview = set_tidying::preview_json(made.resolution);
    for (const auto& [key, value] : preview.items()) out[key] = value;
    return out;
}

Json TidyService::on_donor_tidy_apply(const Json& params) { return apply(params, true); }

// The same change as from the duplicates window, except that its history step names no window to
// go back to.
Json TidyService::apply_from_main_window(const Json& params) { return apply(params, false); }

Json TidyService::apply(const Json& params, bool in_duplicates_window) {
    Frame work = frame(params);
    auto [type, op_params] = tidy_op_params(params);
    require_edit_mode(work.package_id, type);
    set_tidying::ResolveContext ctx =
        context_factory(*work.donor, work.primary)(std::move(work.state.buffers), ops_of(work.recipe), work.state.keys);
    const set_tidying::MadeOp made = set_tidying::make_op(ctx, type, op_params);
    set_tidying::keep_index(std::move(ctx));
    const Json preview = set_tidying::preview_json(made.resolution);
    Json out = Json{{"packageId", work.package_id}};
    // An operation that would change nothing is answered with its preview and applied set to
    // false. It adds no entry to the recipe and no step to the history.
    if (!made.resolution.does_something()) {
        out["applied"] = false;
        for (auto& [key, value] : preview.items()) out[key] = value;
        return out;
    }
    const std::string summary = json_str(made.entry["label"]) + " in '" + work.donor->name + "'";
    // The new entry goes onto a separate copy, which also carries the digests set by tidy_state.
    // With the first change, this is how they come to be stored.
    Json stored = parse_json(dump_json_compact(work.recipe));
    Json ops = ops_of(stored);
    ops.push_back(made.entry);
    stored["ops"] = std::move(ops);
    sync_replaceable(stored);
    // Position of the new entry, in the form donor.tidy_remove expects as opIndex: the third
    // change gets 2.
    const std::int64_t index = static_cast<std::int64_t>(stored["ops"].size()) - 1;
    state_.audited_change("donor_tidy_apply", OpRefs{.summary = summary, .target_ref = "SET " + work.package_id},
                          [&](const std::string&) -> std::optional<std::string> {
                              Project& project = state_.project();
                              // All sets' recipes are kept in one object. It is copied, this set's
                              // entry replaced and the whole put back, so the other sets' recipes
                              // stay.
                              Json recipes = project.tidy().is_object() ? project.tidy() : Json::object();
                              recipes[work.package_id] = stored;
                              project.set_tidy(std::move(recipes));
                              project.touch();
                              return summary;
                          },
                          StepPlace{work.package_id, work.donor->name, in_duplicates_window ? "duplicates" : ""});
    out["applied"] = true;
    out["label"] = summary;
    out["opIndex"] = index;
    for (auto& [key, value] : preview.items()) out[key] = value;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Listing, taking back, bank space, duplicates and the tidied copy

namespace {

Json package_of(const Json& params) { return params.is_object() && params.contains("packageId") ? params["packageId"] : Json(); }

bool flag(const Json& params, const char* key) {
    return params.is_object() && params.contains(key) && json_truthy(params[key]);
}

}  // namespace

// Stricter than tidy_recipe: a recipe without operations counts as no changes. The result is a
// copy, so it stays as it was while an audited change replaces the recipe in the project.
std::optional<Json> TidyService::stored_changes(const std::string& package_id) const {
    const Json& recipes = state_.project().tidy();
    if (!recipes.is_object()) return std::nullopt;
    auto stored = recipes.find(package_id);
    if (stored == recipes.end() || !stored->is_object() || ops_of(*stored).empty()) return std::nullopt;
    return parse_json(dump_json_compact(*stored));
}

// Moves the buffers out of the Frame, so it can be called once for each Frame.
set_tidying::ResolveContext TidyService::tidied_context(Frame& work) {
    return context_factory(*work.donor, work.primary)(std::move(work.state.buffers), ops_of(work.recipe), work.state.keys);
}

Json TidyService::on_donor_tidy_list(const Json& params) {
    host_.sessions().require_session();
    const TidySources sources = state_.sets().tidy_sources(package_of(params));
    const Json recipe = stored_changes(sources.package_id).value_or(Json::object());
    bool drifted = false;
    // Only digests are compared here, with no replay, and a set without changes has no file read
    // at all.
    if (!ops_of(recipe).empty()) {
        try {
            const SetFileAt main = tidied_file(sources.donor, sources.main_pcg);
            if (set_tidying::sha256_path(main.name, main.set) != recorded(recipe, "sourceSha256")) {
                drifted = true;
            } else if (const std::string companion = recorded(recipe, "companionSha256"); !companion.empty()) {
                // The changes were made with a companion file that the set no longer has, which
                // counts as changed on disk.
                if (sources.companion_pcg.empty()) {
                    drifted = true;
                } else {
                    const SetFileAt lists = tidied_file(sources.donor, sources.companion_pcg);
                    drifted = set_tidying::sha256_path(lists.name, lists.set) != companion;
                }
            }
        } catch (const std::exception& fault) {
            if (!is_os_error(fault)) throw;
            drifted = true;  // a file that cannot be read no longer matches
        }
    }
    return Json{{"packageId", sources.package_id},
                {"ops", set_tidying::recipe_summary(recipe)},
                {"drifted", drifted},
                {"driftMessage", drifted ? std::string(set_tidying::DRIFT_MESSAGE) : std::string()},
                {"hasCompanion", !sources.companion_pcg.empty()}};
}

Json TidyService::on_donor_tidy_remove(const Json& params) {
    host_.sessions().require_session();
    const TidySources sources = state_.sets().tidy_sources(package_of(params));
    const std::optional<Json> stored = stored_changes(sources.package_id);
    if (!stored) throw ValueError("This set has no tidy changes to undo.");
    const Json& recipe = *stored;
    const Json ops = ops_of(recipe);
    const auto count = static_cast<std::int64_t>(ops.size());
    const Json index = params.is_object() && params.contains("opIndex") ? params["opIndex"] : Json();
    // Without an opIndex the newest change is meant. A value that is no number becomes -1 and is
    // refused below, so it cannot take back the newest by mistake.
    const std::int64_t position = index.is_null() ? count - 1 : safe_int(index, -1);
    // With three changes, 0 to 2 are accepted and 3 is refused.
    if (position < 0 || position >= count) throw ValueError("There is no such change to undo.");

    Bytes pcg;
    std::optional<Bytes> companion;
    std::optional<ByteView> companion_view;
    // Drifted: the set's files are not the ones its changes were made on (saved again, replaced,
    // gone). Taking back never writes them, so it stays open, but no change is made again over them.
    bool drifted = false;
    try {
        const SetFileAt main = tidied_file(sources.donor, sources.main_pcg);
        pcg = read_for_tidy(main.name.string(), main.set);
        if (!sources.companion_pcg.empty()) {
            const SetFileAt lists = tidied_file(sources.donor, sources.companion_pcg);
            companion = read_for_tidy(lists.name.string(), lists.set);
        }
        if (companion) companion_view = ByteView(*companion);
        // The companion takes part only if its digest was recorded, the same rule as in tidy_state
        // and in the list.
        set_tidying::check_drift(recipe, pcg, recorded(recipe, "companionSha256").empty() ? std::nullopt : companion_view);
    } catch (const TidyDrift&) {
        drifted = true;
    } catch (const ValueError&) {
        drifted = true;  // a file that cannot be read is no longer the one the changes were made on
    }

    const Json& change = ops[static_cast<std::size_t>(position)];
    // Each window takes back only the changes it shows: tidyOnly refuses those of Edit my set, and
    // editOnly those of Set Inspector. The refusal tells the user where to go.
    if (flag(params, "tidyOnly") && !tidy_panel_op(change))
        throw ValueError("That change was made in Edit my set: take it back there (Changes, Take back this change).");
    if (flag(params, "editOnly") && origin(change) == SET_INSPECTOR)
        throw ValueError(
            "That change was made in Set Inspector: take it back with Undo last change in Duplicates and unused sounds.");
    // Takes the label, or else the type, and gives null when an entry has neither. A null goes
    // into the reply as it is, while the summary text says "None".
    auto label_of = [](const Json& entry) {
        Json name;
        if (entry.is_object()) {
            if (auto label = entry.find("label"); label != entry.end() && json_truthy(*label)) name = json_str(*label);
            else if (auto type = entry.find("type"); type != entry.end() && !type->is_null()) name = json_str(*type);
        }
        return name;
    };

    set_tidying::RemovedOp removed;
    if (!drifted) {
        // The files passed the drift check: their digests are the recorded ones (a companion not
        // recorded is digested here), so the kept states of the set answer the shorter recipe.
        const std::string companion_sha = !companion ? std::string()
                                          : !recorded(recipe, "companionSha256").empty()
                                              ? recorded(recipe, "companionSha256")
                                              : set_tidying::sha256_bytes(ByteView(*companion));
        // Must list the same six values in the same order as tidy_state, so that states kept by
        // earlier previews and applies are found here.
        const std::vector<Json> base{sources.package_id,
                                     recorded(recipe, "sourceSha256"),
                                     companion_sha,
                                     TIDY_VERSION,
                                     recorded(recipe, "sourceSha256"),
                                     recorded(recipe, "companionSha256")};
        // Lets remove_op ask for the set as it stands after a shorter recipe without replaying it
        // from the start when a kept state covers part of it.
        const set_tidying::KeptRecipeState kept = [&](const Json& shorter) -> std::optional<FileBuffers> {
            return state_of(base, shorter, ByteView(pcg), companion_view);
        };
        removed = set_tidying::remove_op(pcg, companion_view, recipe, position,
                                         context_factory(*sources.donor, sources.main_pcg), kept);
    } else {
        // The changes after this one were made on top of it: they would have to be made again
        // over files they were not made on, so the newest goes first.
        if (position != count - 1) {
            const Json newest = label_of(ops[static_cast<std::size_t>(count - 1)]);
            throw ValueError("This set changed on disk since its changes were made, so they can only be taken back "
                             "newest first. Take back '" +
                             (newest.is_null() ? std::string("the newest change") : newest.get<std::string>()) +
                             "' first.");
        }
        // Position is the last one here, so this keeps all changes but the newest, exactly as they
        // were stored.
        for (std::int64_t i = 0; i < position; ++i) removed.ops.push_back(ops[static_cast<std::size_t>(i)]);
        if (!removed.ops.empty())
            removed.notes.push_back("This set changed on disk since its changes were made: its other changes stay as "
                                    "they were and are not made again until you check the set again.");
    }
    const Json removed_name = label_of(change);
    const std::string label = removed_name.is_null() ? "None" : removed_name.get<std::string>();
    const std::string summary = "Took back '" + label + "' in '" + sources.donor->name + "'";
    state_.audited_change("donor_tidy_remove", OpRefs{.summary = summary, .target_ref = "SET " + sources.package_id},
                          [&](const std::string&) -> std::optional<std::string> {
                              Project& project = state_.project();
                              Json recipes = project.tidy().is_object() ? project.tidy() : Json::object();
                              if (!removed.ops.empty()) {
                                  // The shorter recipe keeps the recorded digests, so a set that
                                  // changed on disk goes on being told as drifted while it has
                                  // changes left.
                                  Json shorter = parse_json(dump_json_compact(recipe));
                                  shorter["ops"] = removed.ops;
                                  sync_replaceable(shorter);
                                  recipes[sources.package_id] = std::move(shorter);
                              } else {
                                  // With the last change gone the entry goes too. The next change
                                  // then starts a new recipe that records the digests of the files
                                  // as they are by then.
                                  recipes.erase(sources.package_id);
                              }
                              project.set_tidy(std::move(recipes));
                              project.touch();
                              return summary;
                          },
                          StepPlace{sources.package_id, sources.donor->name,
                                    flag(params, "editOnly") ? "editMySet" : "duplicates"});
    Json notes = Json::array();
    for (const std::string& note : removed.notes) notes.push_back(note);
    return Json{{"packageId", sources.package_id},
                {"removed", removed_name},
                {"ops", set_tidying::recipe_summary(stored_changes(sources.package_id).value_or(Json::object()))},
                {"notes", std::move(notes)}};
}

Json TidyService::on_donor_tidy_banks(const Json& params) {
    Frame work = frame(params);
    set_tidying::ResolveContext ctx = tidied_context(work);
    const Json overview = space_tidying::bank_overview(ctx);
    set_tidying::keep_index(std::move(ctx));
    // Tested after the index has been handed back, so a failed overview does not throw away that
    // work.
    if (!overview.is_object()) throw RuntimeError("The bank space of this set could not be worked out.");
    Json out = Json{{"packageId", work.package_id}};
    for (const auto& [key, value] : overview.items()) out[key] = value;
    return out;
}

Json TidyService::on_donor_tidy_duplicates(const Json& params) {
    Frame work = frame(params);
    set_tidying::ResolveContext ctx = tidied_context(work);
    Json options = Json::object();
    // Only these two options are passed on, and one that was not sent is left out instead of being
    // filled in here.
    for (const char* key : {"includeFactoryBanks", "kinds"})
        if (params.is_object() && params.contains(key)) options[key] = params[key];
    const Json groups = merge_tidying::duplicates_report(ctx, options);
    std::vector<std::string> kinds;
    for (const Json& group : groups)
        if (group.is_object() && group.contains("kind")) {
            const std::string kind = json_str(group["kind"]);
            // Each kind is listed once and then sorted, so the warning does not depend on the
            // order of the groups.
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
        }
    std::sort(kinds.begin(), kinds.end());
    const std::string warning = merge_tidying::partial_file_warning(ctx, kinds);
    // Copied out now, because the context is moved away on the next line.
    const bool blind = ctx.index.blind;
    set_tidying::keep_index(std::move(ctx));
    // Drifted can be a plain false: building the frame has already checked the files against the
    // recorded digests.
    return Json{{"packageId", work.package_id},
                {"groups", groups},
                {"warnings", warning.empty() ? Json::array() : Json::array({warning})},
                {"blind", blind},
                {"recipeOps", ops_of(work.recipe).size()},
                {"drifted", false},
                {"driftMessage", ""},
                {"tidyVersion", TIDY_VERSION}};
}

// Gives save_tidied a way to reuse a kept state instead of replaying the recipe. The digests come
// from its caller, so a state answers only for the bytes that were read for the save. The function
// holds this service by pointer and must not outlive it.
set_tidying::KnownState TidyService::known_state(const std::string& package_id, const std::string& companion_pcg,
                                                const Json& recipe, const std::string& companion_read) {
    // The kept states hold the companion whenever the set has one; a save without it applies afresh.
    return [this, package_id, companion_pcg, recipe, companion_read](
               ByteView pcg, std::optional<ByteView> companion_bytes, const std::string& pcg_sha,
               const std::string& companion_sha) -> std::optional<FileBuffers> {
        // If the set has a companion but the recipe recorded no digest for it, companion_read is
        // empty and differs from companion_pcg, so no kept state is offered.
        if (companion_read != companion_pcg) return std::nullopt;
        const std::vector<Json> base{package_id,
                                     pcg_sha,
                                     companion_sha,
                                     TIDY_VERSION,
                                     recorded(recipe, "sourceSha256"),
                                     recorded(recipe, "companionSha256")};
        return state_of(base, recipe, pcg, companion_bytes);
    };
}

Json TidyService::on_donor_tidy_save(const Json& params) {
    host_.sessions().require_session();
    const TidySources sources = state_.sets().tidy_sources(package_of(params));
    const std::optional<Json> stored = stored_changes(sources.package_id);
    if (!stored) throw ValueError("There is nothing to save: this set has no tidy changes.");
    const Json folder_value = params.is_object() && params.contains("folder") ? params["folder"] : Json();
    const std::string folder_text = json_truthy(folder_value) ? json_str(folder_value) : std::string();
    // The folder is chosen and judged before the audited change starts, so a refused place leaves
    // no operation begun.
    set_tidying::SaveTarget target =
        set_tidying::copy_save_folder(folder_text, *sources.donor, sources.main_pcg, set_tidying::TIDY_SUFFIX);
    // Judged through the folder the walk held, which the save then writes through.
    if (const PlaceInside inside = place_inside(state_.project(), host_.data_folder(), target.way->standing))
        throw ValueError(copy_place_refusal(inside, sources.donor->id, host_.data_folder()));
    const std::string summary = "Saved a tidied copy of '" + sources.donor->name + "'";
    // A companion that was not recorded with the changes is left out of the save, since the recipe
    // was not tied to its content.
    const std::string companion = recorded(*stored, "companionSha256").empty() ? std::string() : sources.companion_pcg;
    const set_tidying::KnownState known = known_state(sources.package_id, sources.companion_pcg, *stored, companion);
    Json written;
    state_.audited_change("donor_tidy_save", OpRefs{.summary = summary, .target_ref = "SET " + sources.package_id},
                          [&](const std::string&) -> std::optional<std::string> {
                              // The target is moved in, so this step can run only once. The result
                              // goes out through written, which the reply is built from
                              // afterwards.
                              written = set_tidying::save_tidied(sources.main_pcg, companion, *stored, std::move(target),
                                                                 sources.donor->name,
                                                                 set_tidying::own_scripts(*sources.donor), known,
                                                                 set_ref_of(*sources.donor));
                              // No summary is handed back, unlike in apply and remove: a save
                              // writes files and leaves the project and its recipe as they were.
                              return std::nullopt;
                          });
    Json out = Json{{"packageId", sources.package_id}};
    for (const auto& [key, value] : written.items()) out[key] = value;
    return out;
}

}  // namespace quorvex
