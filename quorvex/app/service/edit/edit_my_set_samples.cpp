// Edit my set: the edited set another set's replacement reads, the set's sample inventory, and the
// staging of replacement samples built from the user's WAV files.
#include <algorithm>
#include <filesystem>
#include <set>

#include "files/identity/file_answers.hpp"
#include "models/recipe_types.hpp"
#include "models/project_schema.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/ksc_text.hpp"
#include "service/project/recorded_set_files.hpp"
#include "service/samples/donor_sample_browsing.hpp"
#include "service/edit/edit_my_set.hpp"
#include "service/context/host_context.hpp"
#include "service/project/loaded_sets.hpp"
#include "service/samples/object_views.hpp"
#include "service/context/params.hpp"
#include "service/project/project_state.hpp"
#include "service/tidy/tidy_service.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_values.hpp"
#include "files/names/file_references.hpp"
#include "utils/text_format.hpp"
#include "parsers/wav_input.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace {

// An absent "ops", one of another type and an empty array all count as no operations; edit_donor
// then hands out the file's bytes as they were read.
bool has_ops(const Json& recipe) {
    const Json& ops = optional_param(recipe, "ops");
    return ops.is_array() && !ops.empty();
}

}  // namespace

// Works in two stages: a look at the file's identity, which may answer from the kept entry, then a
// full read with the recipe applied. The kept entry is keyed by path, file identity and recipe
// text, so a changed recipe or a replaced file misses it. The entry stored at the end carries the
// identity that came with the read, not the one from the first look, so key and bytes belong to
// the same file.
std::shared_ptr<const EditMySet::EditedSet> EditMySet::edit_donor(std::string_view package_id) {
    const std::string id = strip_unicode(std::string(package_id));
    if (id.empty()) return nullptr;
    DonorRecord* donor = nullptr;
    std::string primary;
    FileIdentity stamp;
    try {
        donor = &state_.sets().get_donor(id);
        primary = LoadedSets::primary_pcg(*donor);
        // A look beneath the set's held folder finds the edited set made; it is kept under the
        // identity of the descriptor its bytes came from.
        stamp = look_at_set_file_identity_or_throw(set_ref_of(*donor), primary);
    } catch (const FileRefusal& refusal) {
        // A link leading out of the set's folder is no set gone: refused as its read refuses it.
        refuse_set_file_read(refusal);
    } catch (const std::exception& fault) {
        // An OS error, a ValueError or a KeyError here counts as a set or file that cannot be
        // found and gives null; any other fault goes on to the caller.
        if (!is_os_error(fault) && !dynamic_cast<const ValueError*>(&fault) && !dynamic_cast<const KeyError*>(&fault))
            throw;
        return nullptr;
    }
    const Json& recipes = state_.project().tidy();
    const Json& recipe = optional_param(recipes, id.c_str());
    // The empty text stands for "no operations", so a recipe without any shares its entry with a
    // set that has no recipe at all. The same text decides below whether a recipe is applied.
    const std::string recipe_text = has_ops(recipe) ? dump_json_compact(recipe) : std::string();
    if (edit_donor_cache_ && edit_donor_cache_->first == DonorKey{primary, stamp, recipe_text} &&
        !identity_cannot_tell_a_rewrite(stamp))
        return edit_donor_cache_->second;

    const SetFileAt main = set_file_of(*donor, primary);
    const SetFileRead read = read_for_tidy_once(main.name.string(), main.set);
    // This copy is the method's own: the recipe's result may replace it, and it is moved into the
    // kept set at the end.
    Bytes bytes(read.bytes->begin(), read.bytes->end());
    if (!recipe_text.empty()) {
        const std::string companion = state_.sets().tidy_sources(Json(id)).companion_pcg;
        std::optional<Bytes> companion_bytes;
        // The companion is read only when the recipe carries a digest for it. Otherwise the drift
        // check and the recipe both run without one, even if the set has such a file.
        if (!companion.empty() && json_truthy(optional_param(recipe, "companionSha256"))) {
            const SetFileAt lists = set_file_of(*donor, companion);
            companion_bytes = read_for_tidy(lists.name.string(), lists.set);
        }
        const std::optional<ByteView> companion_view =
            companion_bytes ? std::optional<ByteView>(ByteView(*companion_bytes)) : std::nullopt;
        // The check comes before the recipe is applied, so operations are not run over bytes they
        // were not made for. Its fault leaves the method before the kept entry is touched.
        set_tidying::check_drift(recipe, ByteView(bytes), companion_view);
        bytes = set_tidying::apply_recipe_files(ByteView(bytes), companion_view, recipe).primary;
    }
    auto made = std::make_shared<EditedSet>(
        EditedSet{std::move(bytes), LoadedSets::userbank_uuid(*donor), donor->name});
    // Only bytes of a file that stood still while they were read are kept, and only where its
    // times would show a rewrite in place.
    if (read.identity && !identity_cannot_tell_a_rewrite(*read.identity))
        edit_donor_cache_.emplace(DonorKey{primary, *read.identity, recipe_text}, made);
    else
        edit_donor_cache_.reset();
    return made;
}

// The record must be the very one the loaded sets hold: the package id is found by comparing
// addresses, so a copy of the record with equal contents gives null.
std::shared_ptr<const sample_editing::SetSamples> EditMySet::edit_sample_set(const DonorRecord& donor) {
    if (donor.kmp_files.empty() && donor.ksf_files.empty()) return nullptr;
    std::string package_id;
    for (const std::string& id : state_.sets().package_ids())
        if (state_.sets().loaded_donor(id) == &donor) {
            package_id = id;
            break;
        }
    if (package_id.empty()) return nullptr;

    // The set's sample view has read its multisamples and sample records already.
    const std::shared_ptr<DonorSampleBrowsing> view = views_.sample_browsing(Json{{"packageId", package_id}});
    view->ensure_usage();

    // The key holds what the inventory is made from. Scripts carry an identity each because they
    // are read from disk further down, not taken from the sample view. A script that is missing is
    // noted without an identity, so its coming or going changes the key too.
    SampleKey key;
    key.package_id = package_id;
    key.view = view->serial();
    key.kmps = donor.kmp_files.size();
    key.ksfs = donor.ksf_files.size();
    // The set's scripts are looked at beneath its folder, opened once.
    HeldSetRoot root(donor.root_path, donor.id);
    for (const FileRecord& record : donor.ksc_files) {
        const std::optional<struct stat> info = root.status(record.path, true);
        key.kscs.emplace_back(record.path, info ? std::optional<FileIdentity>(identity_of(*info)) : std::nullopt);
    }
    key.uuid = LoadedSets::userbank_uuid(donor);
    // One script whose identity cannot tell a rewrite is enough to make the inventory anew, even
    // under an equal key. A missing script does not count against it.
    const bool told = std::none_of(key.kscs.begin(), key.kscs.end(), [](const auto& script) {
        return script.second && identity_cannot_tell_a_rewrite(*script.second);
    });
    if (told && edit_sample_sets_ && edit_sample_sets_->first == key) return edit_sample_sets_->second;

    auto made = std::make_shared<sample_editing::SetSamples>();
    made->root = donor.root_path;
    made->set_id = donor.id;
    made->kmps = view->kmps;
    std::set<std::string> read;
    for (const sample_uses::KmpEntry& entry : view->kmps) read.insert(entry.first);
    for (const FileRecord& record : donor.kmp_files) made->kmp_paths[sample_uses::sample_id(record.relative_path)] = record.path;
    // Records the view has no multisample for are listed as unread. With records A and B and a
    // view that holds only A, the id of B ends up here.
    for (const auto& [sid, path] : made->kmp_paths)
        if (!read.contains(sid)) made->unread_kmps.push_back(sid);
    std::sort(made->unread_kmps.begin(), made->unread_kmps.end());
    for (const auto& [sid, record] : view->records)
        made->records[sid] = sample_editing::FileRecord{record.path, record.relative_path, record.name, record.size};
    made->aliases = view->aliases;
    for (const FileRecord& record : donor.ksc_files) {
        KscText script;
        try {
            script = read_ksc_text(record.path, set_ref_of(donor));
        } catch (const std::exception& fault) {
            // A script that fails with an OS error is left out and the others are still gathered;
            // other faults end the whole inventory.
            if (!is_os_error(fault)) throw;
            continue;
        }
        if (!script.is_script) continue;
        std::string sid = sample_uses::sample_id(record.relative_path);
        // The first user bank script found is the one kept. Any further one is skipped and does
        // not join the ordinary scripts either.
        if (is_userbank_ksc_name(record.name)) {
            if (!made->userbank) made->userbank = sample_editing::ScriptEntry{std::move(sid), std::move(script)};
            continue;
        }
        made->kscs.emplace_back(std::move(sid), std::move(script));
    }
    // Taken before the key is moved into the kept entry on the next line.
    made->uuid = key.uuid;
    edit_sample_sets_.emplace(std::move(key), made);
    return made;
}

fs::path EditMySet::edit_sample_folder() const { return host_.data_dir() / "edit_my_set_samples"; }

sample_editing::StoreReader EditMySet::store_reader() const {
    return sample_editing::make_store_reader(edit_sample_folder(), edit_staged_);
}

Json EditMySet::edit_stage_sample(const DonorRecord& donor, std::string_view op_type, const Json& op_params, bool keep) {
    // A replacement that has no "wav" to build from passes through unchanged, as do other
    // operation types.
    if (op_type != sample_editing::REPLACE_SAMPLE || !op_params.is_object() || !op_params.contains("wav") ||
        !json_truthy(op_params["wav"]))
        return op_params;
    Json copy = op_params;
    const std::string wav = json_str(copy["wav"]);
    copy.erase("wav");
    // The path comes from outside: a whole path to one file, nothing the engine would resolve.
    if (wav.find('\0') != std::string::npos || !fs::path(wav).is_absolute())
        throw ValueError("Choose the WAV file again: we need its full path.");

    const std::shared_ptr<const sample_editing::SetSamples> samples = edit_sample_set(donor);
    const std::string sid = copy.contains("sample") && json_truthy(copy["sample"]) ? json_str(copy["sample"]) : "";
    // Without an inventory, or with a sample id it does not hold, staging ends without a fault:
    // "wav" is gone from the parameters, and this method has set neither "stored" nor
    // "sourceName".
    if (!samples || !samples->records.contains(sid)) return copy;
    const std::optional<std::int64_t> number = samples->number(sid);
    if (!number) throw ValueError("We could not read that sample of your set.");

    const bool loop = copy.contains("loop") && json_truthy(copy["loop"]);
    // Opened once: the file the built sample is kept for is the one its bytes are read from.
    wav_input::PickedWav picked{fs::path(wav)};
    const BuiltKey key{fs::path(wav).filename().string(), identity_of(picked.status()), *number, loop};
    Bytes built;
    // Applying what was just previewed finds the built bytes here, so the WAV is not converted
    // twice. They are copied out because the kept entry must survive the move into the staged map
    // below.
    if (edit_built_ && edit_built_->first == key && !identity_cannot_tell_a_rewrite(std::get<1>(key))) {
        built = edit_built_->second;
    } else {
        built = sample_editing::build_replacement(fs::path(wav), picked.audio(), *number, loop).data;
        edit_built_.emplace(key, built);
    }
    std::string digest;
    if (keep) {
        digest = sample_editing::keep(edit_sample_folder(), ByteView(built));
    } else {
        // The digest is taken before the bytes are moved away. Each preview replaces the whole
        // staged map, so only the latest previewed sample can be read from memory; the `keep`
        // branch leaves that map as it is.
        digest = sha256_hex(ByteView(built));
        edit_staged_ = sample_editing::StagedMap{{digest, std::move(built)}};
    }
    copy["stored"] = digest;
    copy["sourceName"] = fs::path(wav).filename().string();
    return copy;
}

// Built from its arguments alone, so it changes neither the recipe nor any kept state.
Json EditMySet::edit_sample_refusal(const std::string& package_id, const std::exception& fault) {
    return Json{{"packageId", package_id},
                {"applied", false},
                {"changes", Json::array()},
                {"counts", Json::object()},
                {"warnings", Json::array()},
                {"refused", Json::array({Json{{"item", "Replace sample"}, {"reason", std::string(fault.what())}}})},
                {"doesSomething", false},
                {"info", Json::object()}};
}

}  // namespace quorvex
