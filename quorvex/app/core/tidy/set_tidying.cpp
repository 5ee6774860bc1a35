/*
 * Resolves tidy operations into planned byte writes, tries them on a set's files, and keeps them
 * in a JSON recipe that can be replayed, undone or listed. An operation type is looked up in a
 * process-wide registry; its resolver reads a ResolveContext (file buffers, reference index,
 * protected banks) and returns a Resolution, which make_op tries on copies before storing it as a
 * recipe entry. Later states come from replaying those stored resolutions in order, not from
 * resolving again, except in remove_op, which resolves the changes behind the removed one anew. A
 * ContextShare carries the index and spare buffers from one context to the next, provided
 * keep_index hands them back. The recipe records digests of its source files, and check_drift
 * compares them with the bytes at hand.
 */
#include "core/tidy/set_tidying.hpp"

#include <algorithm>
#include <cmath>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/platform/model_profile.hpp"
#include "models/recipe_types.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/identity/hashing.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"

namespace quorvex::set_tidying {

namespace {

// The faults that malformed JSON values raise while being read. ResolveContext::allowed turns
// these into a plain "no" and rethrows the rest, so that running out of memory, say, is not
// mistaken for a missing permission.
bool read_fault(const std::exception& fault) {
    return dynamic_cast<const ValueError*>(&fault) || dynamic_cast<const TypeError*>(&fault);
}

// One listed key with a truthy value is enough. Keys outside the list do not count, so a map
// holding nothing but descriptive members is no write.
bool writes_any(const Json& map, const auto& keys) {
    if (!map.is_object() || map.empty()) return false;
    for (std::string_view key : keys) {
        auto member = map.find(std::string(key));
        if (member != map.end() && json_truthy(*member)) return true;
    }
    return false;
}

// A stored member copied when present and not empty; the field's empty default otherwise. A
// member of another shape is refused here, so that no stored form ever carries it on.
Json stored_member(const Json& data, const char* key, Json empty) {
    auto member = data.find(key);
    // The truth test comes before the shape test: a null or an empty value of the wrong shape
    // reads as the field's empty default, and only a filled member of the wrong shape is refused.
    if (member == data.end() || !json_truthy(*member)) return empty;
    if (member->type() != empty.type())
        throw TidyError(std::string("The tidy could not be read: its ") + key + " must be " +
                        (empty.is_array() ? "a list." : "a map."));
    return *member;
}

// Being a function-local static, the map exists by the first registration, whatever order static
// initialisation takes. Its nodes do not move when other types are added, which is what lets
// find_op and register_op hand out pointers and references into it.
std::map<std::string, OpSpec>& registry() {
    static std::map<std::string, OpSpec> ops;
    return ops;
}

// Empty until set_sample_guard installs one; make_op tests for that before calling it.
SampleGuard& installed_sample_guard() {
    static SampleGuard guard;
    return guard;
}

// The type as the entry holds it, for the user: 'sortBank', '' or None.
std::string written_type(const Json& op) {
    if (!op.is_object() || !op.contains("type") || op["type"].is_null()) return "None";
    const Json& type = op["type"];
    if (type.is_string()) return quoted_text(type.get<std::string>());
    return json_str(type);
}

// The registry's key for an entry: "" for a missing or false type.
std::string looked_up_type(const Json& op) {
    // The empty string is the answer for an entry that is not a map as well, so resolve_op reports
    // it as an unknown kind instead of failing on the lookup.
    if (!op.is_object()) return {};
    auto type = op.find("type");
    return type == op.end() || !json_truthy(*type) ? std::string() : json_str(*type);
}

// A new map with the entry's parameters; {} when it has none.
Json params_copy(const Json& op) {
    if (!op.is_object()) return Json::object();
    auto params = op.find("params");
    return params == op.end() || !params->is_object() ? Json::object() : *params;
}

}  // namespace

// A kind not listed here comes back unchanged, so the text is never blank for a non-blank kind.
std::string kind_words(std::string_view kind) {
    if (kind == ref_index::PROGRAM) return "Program";
    if (kind == ref_index::COMBINATION) return "Combination";
    if (kind == ref_index::DRUM_KIT) return "Drum Kit";
    if (kind == ref_index::WAVE_SEQUENCE) return "Wave Sequence";
    return std::string(kind);
}

// ---------------------------------------------------------------------------------------------

bool set_list_writes(const Json& set_list) { return writes_any(set_list, SET_LIST_WRITE_KEYS); }
bool sample_writes(const Json& samples) { return writes_any(samples, SAMPLE_WRITE_KEYS); }

// Inits, changes, counts, warnings and refused entries do not count: they accompany writes or
// describe them. A new member that carries writes must be added here, or make_op skips its trial
// and remove_op drops the change as one that no longer applies.
bool Resolution::writes_bytes() const {
    return !moves.empty() || !repoints.empty() || !initialise.empty() || !field_writes.empty() || !copies.empty() ||
           !renames.empty() || !replaces.empty() || !redirects.empty() || set_list_writes(set_list) ||
           sample_writes(samples);
}

// A resolution with marks alone touches no byte, yet it is still a change worth keeping in the
// recipe.
bool Resolution::does_something() const { return writes_bytes() || !marks.empty(); }

// The first nine members are written even when empty, the others only when filled. op_digests
// hashes this form, so a new member written unconditionally would change the digest of resolutions
// that do not use it.
Json Resolution::to_json() const {
    Json out = Json::object();
    out["moves"] = moves;
    out["repoints"] = repoints;
    out["initialise"] = initialise;
    out["inits"] = inits;
    out["fieldWrites"] = field_writes;
    out["changes"] = changes;
    out["counts"] = counts;
    out["warnings"] = warnings;
    out["refused"] = refused;
    if (!marks.empty()) out["marks"] = marks;
    if (!info.empty()) out["info"] = info;
    if (!copies.empty()) out["copies"] = copies;
    if (!renames.empty()) out["renames"] = renames;
    if (!replaces.empty()) out["replaces"] = replaces;
    if (!redirects.empty()) out["redirects"] = redirects;
    if (set_list_writes(set_list)) out["setList"] = set_list;
    if (sample_writes(samples)) out["samples"] = samples;
    return out;
}

// Missing members become empty ones, so the short form written by to_json reads back whole. Data
// that is not a map gives an empty Resolution, which does nothing when applied.
Resolution Resolution::from_json(const Json& data) {
    Resolution out;
    if (!data.is_object()) return out;
    out.moves = stored_member(data, "moves", Json::array());
    out.repoints = stored_member(data, "repoints", Json::array());
    out.initialise = stored_member(data, "initialise", Json::array());
    out.inits = stored_member(data, "inits", Json::object());
    out.field_writes = stored_member(data, "fieldWrites", Json::array());
    out.changes = stored_member(data, "changes", Json::array());
    out.counts = stored_member(data, "counts", Json::object());
    out.warnings = stored_member(data, "warnings", Json::array());
    out.refused = stored_member(data, "refused", Json::array());
    out.marks = stored_member(data, "marks", Json::array());
    out.info = stored_member(data, "info", Json::object());
    out.copies = stored_member(data, "copies", Json::array());
    out.renames = stored_member(data, "renames", Json::array());
    out.replaces = stored_member(data, "replaces", Json::array());
    out.redirects = stored_member(data, "redirects", Json::array());
    // A Set List or sample map without a write is no part of the change.
    Json set_list = stored_member(data, "setList", Json::object());
    if (set_list_writes(set_list)) out.set_list = std::move(set_list);
    Json samples = stored_member(data, "samples", Json::object());
    if (sample_writes(samples)) out.samples = std::move(samples);
    return out;
}

// ---------------------------------------------------------------------------------------------

bool ResolveContext::allowed(const Coord& coord, const Json& params) const {
    // A bank outside protected_banks needs no permission. For a protected one, includeFactoryBanks
    // is either a boolean covering all of them or a list of [kind, bank] pairs naming single
    // banks.
    if (!protected_banks.contains({coord.kind, coord.bank})) return true;
    if (!params.is_object()) return false;
    auto include = params.find("includeFactoryBanks");
    if (include == params.end()) return false;
    if (include->is_boolean()) return include->get<bool>();
    if (!include->is_array()) return false;
    try {
        for (const Json& pair : *include) {
            // The list is read in order until a pair matches. With [[K, 2], 7], bank 2 of kind K
            // is allowed by the first entry, while bank 3 reaches the malformed 7 and is denied.
            if (!pair.is_array() || pair.size() != 2) return false;
            if (json_str(pair[0]) == coord.kind && to_whole_number(pair[1]) == coord.bank) return true;
        }
    } catch (const std::exception& fault) {
        if (!read_fault(fault)) throw;
    }
    return false;
}

// Drum Kits and Wave Sequences are named by kind and slot with no bank. For the others, a bank
// without a KORG name on this platform falls back to its number: "bank 40" followed by the padded
// slot.
std::string ResolveContext::where(const Coord& coord) const {
    if (coord.kind == ref_index::DRUM_KIT || coord.kind == ref_index::WAVE_SEQUENCE)
        return kind_words(coord.kind) + " " + zero_padded(coord.slot);
    std::string label = korg_bank_name(coord.kind, coord.bank, platform);
    if (label.empty()) label = "bank " + std::to_string(coord.bank);
    return label + " " + zero_padded(coord.slot);
}

// Empty for a slot the index does not hold, so callers cannot tell that from an object whose name
// is blank.
std::string ResolveContext::name(const Coord& coord) const {
    const ref_index::ObjectEntry* entry = index.objects.find(coord);
    return entry ? entry->name : std::string();
}

// A digest no two contents share: a kept state handed to other bytes would judge them by what they
// are not.
std::string buffer_key(ByteView bytes) { return sha256_hex(bytes) + ":" + std::to_string(bytes.size()); }

FileBuffers ContextShare::copy_of(const FileBuffers& buffers) {
    // Without a spare this is an ordinary copy; the result has the same content either way, and
    // only the allocations differ.
    if (spare.empty()) return buffers;
    FileBuffers out = std::move(spare.back());
    spare.pop_back();
    // The spare may come from a set with other roles. A role left over here, such as a companion,
    // would otherwise appear in the copy as a file the source does not have.
    std::erase_if(out, [&](const auto& held) { return !buffers.contains(held.first); });
    // Assigned into an allocation large enough, a vector keeps it: no fresh pages to fault in.
    for (const auto& [role, bytes] : buffers) out[role] = bytes;
    return out;
}

// Takes the buffers over and leaves the caller's map empty. At most SPARE_KEPT sets are held; the
// oldest goes first, while copy_of takes the newest.
void ContextShare::give(FileBuffers&& buffers) {
    if (buffers.empty() || SPARE_KEPT == 0) return;
    spare.push_back(std::move(buffers));
    buffers.clear();
    if (spare.size() > SPARE_KEPT) spare.erase(spare.begin());
}

// The stored key describes the buffers as they were when the context was made, so it holds only
// while the primary bytes stay unchanged. Without one the whole file is hashed on each call, and a
// missing primary file throws.
std::string ResolveContext::primary_buffer_key() const {
    if (!primary_key.empty()) return primary_key;
    return buffer_key(ByteView(buffers.at(std::string(ref_index::PRIMARY))));
}

// Spends the context: index, factory banks and buffers are moved out, so it must not be used
// afterwards. Without a share or an index key nothing is kept and the context stays as it is.
void keep_index(ResolveContext&& ctx) {
    if (!ctx.share || ctx.index_key.empty()) return;
    // What was derived with the index is kept with it: the same key, so the same bytes.
    std::shared_ptr<const PcgInventory> inventory;
    // The memo is keyed by the primary file alone. An inventory recorded under another key belongs
    // to other bytes and must not travel with this index.
    if (ctx.inventory_memo && ctx.inventory_memo->first == ctx.primary_key) inventory = ctx.inventory_memo->second;
    ctx.share->index = ContextShare::Index{ctx.index_key, ctx.platform, std::move(ctx.index), std::move(ctx.factory_banks),
                                           std::move(inventory)};
    // Its buffers' allocations serve the next copy of a kept state: no fresh pages to fault in.
    ctx.share->give(std::move(ctx.buffers));
}

// The combined key has one "role=digest:size;" piece per file, so a change in the companion alone
// also makes a kept index unusable. The primary's key is returned separately because the inventory
// depends on that file only.
BufferKeys buffer_keys(const FileBuffers& buffers) {
    BufferKeys keys;
    for (const auto& [role, bytes] : buffers) {
        std::string key = buffer_key(ByteView(bytes));
        keys.all += role + "=" + key + ";";
        if (role == ref_index::PRIMARY) keys.primary = std::move(key);
    }
    return keys;
}

// Builds a context from the buffers, reusing the share's index when its key matches. Keys passed
// in are taken as describing these very buffers and are not checked; wrong ones would pair the
// bytes with another file's index. A set without a primary file throws KeyError.
ResolveContext context_for(FileBuffers buffers, std::optional<BankSet> protected_banks_given,
                           std::shared_ptr<ContextShare> share, BufferKeys keys) {
    auto primary = buffers.find(std::string(ref_index::PRIMARY));
    if (primary == buffers.end()) throw KeyError("'primary'");
    auto companion = buffers.find(std::string(ref_index::COMPANION));
    ResolveContext ctx;
    bool found = false;
    // Both files are hashed only when a share could use the combined key; without a share the
    // primary's digest is enough.
    if (share && keys.primary.empty()) keys = buffer_keys(buffers);
    ctx.primary_key = keys.primary.empty() ? buffer_key(ByteView(primary->second)) : std::move(keys.primary);
    if (share) {
        ctx.index_key = std::move(keys.all);
        // The last test matters because the index is moved out, not copied. Until keep_index
        // returns it, a second context for the same bytes finds the entry without an index and
        // builds its own.
        if (share->index && share->index->key == ctx.index_key && share->index->index) {
            ctx.platform = share->index->platform;
            ctx.index = std::move(*share->index->index);
            share->index->index.reset();
            ctx.factory_banks = std::move(share->index->factory);
            if (share->index->inventory) ctx.inventory_memo.emplace(ctx.primary_key, share->index->inventory);
            found = true;
        }
    }
    if (!found) {
        // Parsed as build_index parses it, and kept so that file_known and the slot states need not parse it again.
        auto inventory = std::make_shared<const PcgInventory>(
            parse_pcg_inventory_bytes(ByteView(primary->second), {}, DEFAULT_PCG_MAX_DEPTH, 0));
        ctx.index = companion == buffers.end()
                        ? ref_index::build_index(primary->second, std::nullopt, inventory.get())
                        : ref_index::build_index(primary->second, ByteView(companion->second), inventory.get());
        ctx.inventory_memo.emplace(ctx.primary_key, std::move(inventory));
        // The platform is derived from the finished index, so this has to follow build_index. A
        // reused index brings its platform along instead.
        ctx.platform = pcg_platform(ByteView(primary->second), ctx.index);
    }
    // Banks given by the caller replace the factory banks altogether, and those are then not
    // worked out. Otherwise they are computed once and stay in factory_banks, so that keep_index
    // can pass them on to the next context.
    if (protected_banks_given) {
        ctx.protected_banks = std::move(*protected_banks_given);
    } else {
        if (!ctx.factory_banks) ctx.factory_banks = factory_banks(ByteView(primary->second), ctx.index);
        ctx.protected_banks = *ctx.factory_banks;
    }
    // Moved last: the iterators and byte views used above refer to the parameter's own map.
    ctx.buffers = std::move(buffers);
    ctx.share = std::move(share);
    return ctx;
}

// The references that count as real use of an object. An owner in skip is left out with all its
// references, which lets a caller ask who would still use the object if those owners did not.
std::vector<ref_index::Reference> counted_references(const ResolveContext& ctx, const Coord& coord,
                                                     const std::set<ref_index::Owner>& skip) {
    std::vector<ref_index::Reference> out;
    for (ref_index::Reference& reference : ctx.index.refs_to(coord)) {
        if (skip.contains(reference.owner)) continue;
        if (reference.field == "timbre" &&
            std::find(hd1_timbre_decoding::EXTERNAL_STATUSES.begin(), hd1_timbre_decoding::EXTERNAL_STATUSES.end(),
                      reference.status) != hd1_timbre_decoding::EXTERNAL_STATUSES.end())
            continue;  // a part that plays an external instrument does not play the Program
        out.push_back(std::move(reference));
    }
    return out;
}

std::string uses_in_words(const std::vector<ref_index::Reference>& references) {
    static const std::array<std::pair<std::string_view, std::string_view>, 3> KINDS{
        {{"timbre", " Combination part"}, {"setList", " Set List slot"}, {"drumTrack", " Drum Track"}}};
    std::string out;
    // Two Combination parts and one Set List slot give "2 Combination parts and 1 Set List slot".
    // References through other fields are not mentioned, and when there is nothing else the
    // general phrase at the end stands in.
    for (const auto& kind : KINDS) {
        const std::string_view field = kind.first, words = kind.second;
        const auto count = std::count_if(references.begin(), references.end(),
                                         [field](const ref_index::Reference& reference) { return reference.field == field; });
        if (count == 0) continue;
        if (!out.empty()) out += " and ";
        out += std::to_string(count) + std::string(words) + (count == 1 ? "" : "s");
    }
    return out.empty() ? "something in this set" : out;
}

// ---------------------------------------------------------------------------------------------

const OpSpec& register_op(OpSpec op) {
    // The type is copied first because op is moved from in the next step and the key is needed
    // again for the return. Registering a type twice replaces the earlier spec, so repeated
    // registration does no harm.
    std::string type = op.type;
    auto& ops = registry();
    ops.insert_or_assign(type, std::move(op));
    return ops.at(type);
}

// The pointer stays valid while other types are registered; registering the same type again
// changes the spec it points to.
const OpSpec* find_op(std::string_view type) {
    auto& ops = registry();
    auto found = ops.find(std::string(type));
    return found == ops.end() ? nullptr : &found->second;
}

void register_operations() {
    register_op({std::string(INITIALISE_UNUSED), resolve_initialise_unused, label_initialise_unused});
}

// The resolver gets a copy of the parameters, or an empty map when the entry has none, so it
// cannot alter the entry and need not test for a missing map.
Resolution resolve_op(ResolveContext& ctx, const Json& op) {
    const OpSpec* spec = find_op(looked_up_type(op));
    if (!spec) throw TidyError("We do not know this kind of tidy: " + written_type(op) + ".");
    return spec->resolve(ctx, params_copy(op));
}

// Unlike resolve_op this does not throw for an unregistered type: it falls back to the type's own
// text, or "None" when there is no type.
std::string op_label(const Json& op, const Resolution& resolution) {
    if (const OpSpec* spec = find_op(looked_up_type(op))) return spec->label(params_copy(op), resolution);
    if (!op.is_object() || !op.contains("type")) return "None";
    return json_str(op["type"]);
}

void set_sample_guard(SampleGuard guard) { installed_sample_guard() = std::move(guard); }

Json refusal_entry(std::string item, std::string reason) {
    return Json{{"item", std::move(item)}, {"reason", std::move(reason)}};
}

// An absent member and a stored null both come back as null, so callers need a single test.
Json item_member(const Json& item, const char* key) {
    if (!item.is_object()) return nullptr;
    auto member = item.find(key);
    return member == item.end() ? Json() : *member;
}

// Fractions are cut towards zero: 3.9 gives 3 and -3.9 gives -3. Booleans, null, lists and maps
// give none.
std::optional<std::int64_t> item_whole_number(const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The cast to a 64-bit integer is undefined for values that do not fit. The bound lies a
        // little below the type's limit of about 9.22e18, where doubles can no longer tell
        // neighbouring integers apart.
        if (!std::isfinite(number) || std::fabs(number) > 9.0e18) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(number));
    }
    if (value.is_string()) {
        try {
            return to_whole_number(value);
        } catch (const ValueError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Case is ignored and any word beginning with "comb" is a Combination, so "Combi" and
// "combination" agree. Program must match as a whole word. Other text is returned as written, and
// a missing kind gives "".
std::string item_kind(const Json& item) {
    const Json kind = item_member(item, "kind");
    const std::string text = json_truthy(kind) ? json_str(kind) : std::string();
    const std::string lower = lower_unicode(text);
    if (lower.starts_with("comb")) return std::string(ref_index::COMBINATION);
    if (lower == "program") return std::string(ref_index::PROGRAM);
    return text;
}

std::string pool(std::string_view kind, std::string_view tag, std::int64_t size) {
    return std::string(kind) + "|" + std::string(tag) + "|" + std::to_string(size);
}

// ---------------------------------------------------------------------------------------------

Json new_recipe(std::string_view source_pcg, std::string_view source_sha, std::string_view companion_pcg,
                std::string_view companion_sha) {
    // The digests are what check_drift_digests later compares. An empty companionSha256 records
    // that there was no companion, and switches that comparison off.
    Json out = Json::object();
    out["version"] = TIDY_VERSION;
    out["sourcePcg"] = std::string(source_pcg);
    out["sourceSha256"] = std::string(source_sha);
    out["companionPcg"] = std::string(companion_pcg);
    out["companionSha256"] = std::string(companion_sha);
    out["ops"] = Json::array();
    out["replaceable"] = Json::array();
    return out;
}

// No data gives "" while an empty file gives the digest of zero bytes, so an absent companion and
// an empty one stay distinct.
std::string sha256_bytes(std::optional<ByteView> data) { return data ? sha256_hex(*data) : std::string(); }

// Keyed by the file's identity, not its lower-cased name, size and time: names differing in case
// are other files, and a rewrite within one clock tick still changes the identity.
std::string sha256_path(const std::filesystem::path& path, const SetRef& set) { return digest_set_file(set, path); }

namespace {

std::string recorded_text(const Json& recipe, const char* key) {
    if (!recipe.is_object()) return {};
    auto member = recipe.find(key);
    if (member == recipe.end() || !json_truthy(*member)) return {};
    return json_str(*member);
}

// Returns a reference into the recipe, or to one shared empty list when there is no usable "ops".
// The recipe must therefore outlive the result, and callers can loop without a test.
const Json& ops_of(const Json& recipe) {
    static const Json none = Json::array();
    if (!recipe.is_object()) return none;
    auto ops = recipe.find("ops");
    if (ops == recipe.end() || !ops->is_array()) return none;
    return *ops;
}

Resolution stored_resolution(const Json& entry) {
    if (!entry.is_object()) return {};
    auto resolved = entry.find("resolved");
    return resolved == entry.end() ? Resolution{} : Resolution::from_json(*resolved);
}

}  // namespace

void check_drift(const Json& recipe, ByteView pcg, std::optional<ByteView> companion) {
    // The companion is hashed only if the recipe recorded one. If it did and the file is now
    // absent, the digest is "" and differs from the recorded one, which counts as drift.
    const bool compared = !recorded_text(recipe, "companionSha256").empty();
    check_drift_digests(recipe, sha256_bytes(pcg), compared ? sha256_bytes(companion) : std::string());
}

std::string drift_message(const Json& recipe) {
    const auto ops = recipe.is_object() ? recipe.find("ops") : recipe.end();
    // A single change that came from Edit My Set is enough to choose that wording for the whole
    // recipe.
    if (recipe.is_object() && ops != recipe.end() && ops->is_array())
        for (const Json& change : *ops)
            if (origin(change) == EDIT_MY_SET) return std::string(EDIT_DRIFT_MESSAGE);
    return std::string(DRIFT_MESSAGE);
}

void check_drift_digests(const Json& recipe, std::string_view pcg_sha, std::string_view companion_sha) {
    // The primary is compared unconditionally, so a recipe without a recorded source digest also
    // counts as drifted.
    if (pcg_sha != recorded_text(recipe, "sourceSha256")) throw TidyDrift(drift_message(recipe));
    const std::string wanted = recorded_text(recipe, "companionSha256");
    if (!wanted.empty() && companion_sha != wanted) throw TidyDrift(drift_message(recipe));
}

std::vector<std::string> op_digests(const Json& recipe) {
    std::vector<std::string> out;
    for (const Json& entry : ops_of(recipe)) {
        // Only the resolution and the type enter the digest. Changing an entry's label, params or
        // origin leaves it the same, since none of these affects the bytes written on replay.
        Json keyed = Json::object();
        keyed["resolved"] = entry.is_object() && entry.contains("resolved") ? entry["resolved"] : Json();
        keyed["type"] = entry.is_object() && entry.contains("type") ? entry["type"] : Json();
        out.push_back(sha256_hex(canonical_json(keyed)));
    }
    return out;
}

// Replays the stored resolutions on copies of the original files. upto is a number of changes and
// is capped: with 5 changes, 9 applies all 5, and 0 returns the originals. One ApplyChain runs
// through the whole replay, so the order must be the recipe's.
FileBuffers state_after(ByteView pcg, std::optional<ByteView> companion, const Json& recipe,
                        std::optional<std::size_t> upto) {
    FileBuffers buffers;
    buffers[std::string(ref_index::PRIMARY)] = pcg.to_bytes();
    if (companion) buffers[std::string(ref_index::COMPANION)] = companion->to_bytes();
    const Json& ops = ops_of(recipe);
    const std::size_t count = upto ? std::min(*upto, ops.size()) : ops.size();
    ApplyChain chain;
    for (std::size_t i = 0; i < count; ++i) apply_resolution(buffers, stored_resolution(ops[i]), chain);
    return buffers;
}

// Works in place. The buffers must already hold the state after exactly the first start changes,
// or changes are skipped or applied twice; a start at or past the end does nothing.
FileBuffers& state_continued(FileBuffers& buffers, const Json& recipe, std::size_t start) {
    const Json& ops = ops_of(recipe);
    ApplyChain chain;
    for (std::size_t i = start; i < ops.size(); ++i) apply_resolution(buffers, stored_resolution(ops[i]), chain);
    return buffers;
}

// Resolves an operation, tries it and returns the recipe entry without changing the context's
// buffers. The entry is returned even when the resolution does nothing, so callers must ask
// does_something before adding it. In that case trial_out is left untouched.
MadeOp make_op(ResolveContext& ctx, std::string_view op_type, const Json& params, FileBuffers* trial_out) {
    MadeOp made;
    made.entry = Json::object();
    made.entry["type"] = std::string(op_type);
    made.entry["params"] = params.is_object() ? params : Json::object();
    made.resolution = resolve_op(ctx, made.entry);
    if (made.resolution.does_something()) {
        // Tried on copies, proved against the context's own index: its bytes stay as they are.
        ApplyChain chain;
        chain.given = &ctx.index;
        chain.given_context = &ctx;
        // Borrows a spare set of buffers for the trial copy; whatever the chain has not used up
        // goes back to the share after the apply.
        if (ctx.share && !ctx.share->spare.empty()) {
            chain.spare = std::move(ctx.share->spare.back());
            ctx.share->spare.pop_back();
        }
        std::optional<FileBuffers> changed;
        apply_resolution_to(ctx.buffers, made.resolution, chain, changed);
        if (chain.spare && ctx.share) ctx.share->give(std::move(*chain.spare));
        // When the apply leaves changed empty there is no separate copy, and the context's own
        // buffers are the state after the change.
        const FileBuffers& trial = changed ? *changed : ctx.buffers;
        // The guard judges a change made on top of sample edits, and is not asked about a change
        // that writes samples itself. No answer or an empty text lets it pass; other text becomes
        // the TidyError shown to the user.
        if (ctx.sample_edits && !sample_writes(made.resolution.samples)) {
            if (const SampleGuard& guard = installed_sample_guard()) {
                std::optional<std::string> refusal = guard(ctx, trial);
                if (refusal && !refusal->empty()) throw TidyError(*refusal);
            }
        }
        if (trial_out) {
            // The trial bytes are moved out only here, after the guard has read them through the
            // reference above.
            if (changed)
                for (auto& [role, bytes] : *changed) (*trial_out)[role] = std::move(bytes);
            else
                for (const auto& [role, bytes] : ctx.buffers) (*trial_out)[role] = bytes;
        } else if (changed && ctx.share) {
            ctx.share->give(std::move(*changed));
        }
    }
    made.entry["resolved"] = made.resolution.to_json();
    made.entry["label"] = op_label(made.entry, made.resolution);
    return made;
}

namespace {

std::string entry_text(const Json& entry, const char* key) {
    if (!entry.is_object()) return {};
    auto member = entry.find(key);
    return member == entry.end() || !json_truthy(*member) ? std::string() : json_str(*member);
}

}  // namespace

// Takes out one change and redoes those after it. With changes A, B, C, D and position 1, A is
// kept as stored, C is resolved against the state after A, and D against the state with the new C.
// A later change that no longer fits is dropped with a note.
RemovedOp remove_op(ByteView original, std::optional<ByteView> companion, const Json& recipe, std::int64_t position,
                    const ContextMaker& context, const KeptRecipeState& kept) {
    const Json& ops = ops_of(recipe);
    if (position < 0 || static_cast<std::size_t>(position) >= ops.size())
        throw TidyError("There is no such change to undo.");
    RemovedOp out;
    for (std::int64_t i = 0; i < position; ++i) out.ops.push_back(ops[static_cast<std::size_t>(i)]);
    Json kept_recipe = recipe.is_object() ? recipe : Json::object();
    kept_recipe["ops"] = out.ops;
    std::optional<FileBuffers> known;
    // The caller may already hold the state after the kept changes, which spares the replay from
    // the original files.
    if (kept) known = kept(kept_recipe);
    FileBuffers working = known ? std::move(*known) : state_after(original, companion, kept_recipe);
    for (std::size_t i = static_cast<std::size_t>(position) + 1; i < ops.size(); ++i) {
        const Json& old = ops[i];
        std::string label = entry_text(old, "label");
        if (label.empty()) label = old.is_object() && old.contains("type") ? json_str(old["type"]) : "None";
        MadeOp made;
        try {
            ResolveContext ctx = context(working, out.ops);
            made = make_op(ctx, old.is_object() && old.contains("type") ? json_str(old["type"]) : "None", params_copy(old));
        } catch (const TidyError& refusal) {
            // Only a TidyError means that the change does not fit any more. Other faults end the
            // removal, so they are not passed off as a dropped change.
            out.notes.push_back("'" + label + "' no longer applies, so it was dropped: " + refusal.what());
            continue;
        }
        if (!made.resolution.does_something()) {
            std::string reason;
            const Json& refused = made.resolution.refused;
            // The first two refusals at most are looked at, to keep the note short; one without a
            // reason still uses up its place.
            for (std::size_t r = 0; r < refused.size() && r < 2; ++r) {
                const std::string text = entry_text(refused[r], "reason");
                if (text.empty()) continue;
                reason += (reason.empty() ? "" : "; ") + text;
            }
            out.notes.push_back("'" + label + "' no longer applies, so it was dropped" +
                                (reason.empty() ? std::string(".") : ": " + reason));
            continue;
        }
        // make_op does not set an origin, so it is carried over here; drift_message and
        // recipe_summary depend on it.
        if (const std::string origin = entry_text(old, "origin"); !origin.empty()) made.entry["origin"] = origin;
        // Reached only by a change that resolved and does something, so a dropped one leaves no
        // trace in the state the next is resolved against.
        apply_resolution(working, made.resolution);
        out.ops.push_back(std::move(made.entry));
    }
    return out;
}

// What the user is shown before accepting: the planned writes themselves are left out, and
// doesSomething tells whether there is anything to accept.
Json preview_json(const Resolution& resolution) {
    Json out = Json::object();
    out["changes"] = resolution.changes;
    out["counts"] = resolution.counts;
    out["warnings"] = resolution.warnings;
    out["refused"] = resolution.refused;
    out["doesSomething"] = resolution.does_something();
    out["info"] = resolution.info;
    return out;
}

Json recipe_summary(const Json& recipe) {
    Json rows = Json::array();
    const Json& ops = ops_of(recipe);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Json& entry = ops[i];
        const Json& resolved = entry.is_object() && entry.contains("resolved") && entry["resolved"].is_object()
                                   ? entry["resolved"]
                                   : Json::object();
        // A member that is missing or of another shape becomes the empty default, so one damaged
        // entry still gives a row and the list keeps its length.
        auto member = [](const Json& from, const char* key, Json empty) {
            if (!from.is_object()) return empty;
            auto found = from.find(key);
            return found == from.end() || found->type() != empty.type() ? empty : *found;
        };
        const Json type = entry.is_object() && entry.contains("type") ? entry["type"] : Json();
        Json label = entry.is_object() && entry.contains("label") && json_truthy(entry["label"]) ? entry["label"] : type;
        const std::string_view from = origin(entry);
        if (from == SET_INSPECTOR) label = "Set Inspector: " + json_str(label);
        Json row = Json::object();
        // The position in the recipe's list, which is also what remove_op expects.
        row["index"] = i;
        row["type"] = type;
        row["label"] = label;
        row["changes"] = member(resolved, "changes", Json::array());
        row["counts"] = member(resolved, "counts", Json::object());
        row["params"] = member(entry, "params", Json::object());
        row["origin"] = std::string(from);
        row["editMySet"] = from == EDIT_MY_SET;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns a function that follows a slot of the original set through the recipe's changes to where
// it ends up: the slot itself when nothing touched it, none when it was set to Init. A pair that
// is not a source and a destination throws ValueError while the map is being built.
std::function<std::optional<Coord>(const Coord&)> placement_map(const Json& recipe) {
    // Per change: where its moves and repoints send a slot, and the slots it sets to Init.
    // Within one change a move wins over a repoint, and both over an Init; within one list the
    // later pair of a source wins.
    struct Step {
        std::map<Coord, Coord> moved;
        std::map<Coord, Coord> repointed;
        std::set<Coord> emptied;
    };
    auto pairs_into = [](const Json& list, std::map<Coord, Coord>& into) {
        for (const Json& pair : list) {
            if (!pair.is_array() || pair.size() != 2) throw ValueError("a move must hold a source and a destination");
            into.insert_or_assign(Coord::from_list(pair[0]), Coord::from_list(pair[1]));
        }
    };
    std::vector<Step> steps;
    for (const Json& entry : ops_of(recipe)) {
        const Resolution resolution = stored_resolution(entry);
        Step step;
        pairs_into(resolution.moves, step.moved);
        pairs_into(resolution.repoints, step.repointed);
        for (const Json& slot : resolution.initialise) step.emptied.insert(Coord::from_list(slot));
        if (!step.moved.empty() || !step.repointed.empty() || !step.emptied.empty()) steps.push_back(std::move(step));
    }
    // The steps are owned by the returned function, so it can outlive the recipe.
    return [steps = std::move(steps)](const Coord& start) -> std::optional<Coord> {
        Coord at = start;
        for (const Step& step : steps) {
            // One lookup per change, on the slot as it stood before that change. If a change swaps
            // X and Y, X becomes Y and stops there; looking again within the same step would send
            // it back.
            if (auto sent = step.moved.find(at); sent != step.moved.end()) {
                at = sent->second;
            } else if (auto pointed = step.repointed.find(at); pointed != step.repointed.end()) {
                at = pointed->second;
            } else if (step.emptied.contains(at)) {
                // Nothing later is consulted: a move from this slot in a following change carries
                // the Init content, not the object being followed.
                return std::nullopt;
            }
        }
        return at;
    };
}

}  // namespace quorvex::set_tidying
