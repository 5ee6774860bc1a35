// set_tidying: the recipe engine of the tidy and Edit my set operations.
//
// A set's recipe lists its changes in order; each change is resolved once, against the set's bytes
// as the changes before it leave them, into a Resolution whose stored form the recipe keeps. From
// then on the stored form is the change: the set's state after its recipe is the set's files with
// every stored resolution applied again, never resolved anew. Operation types register an OpSpec
// (resolver and labeller) here; a resolver sees the set through a ResolveContext.
//
// A TidyError (core/setlists/list_editing.hpp) ends the application of one tidy or Edit my set
// operation.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "core/tidy/factory_banks.hpp"
#include "core/setlists/list_editing.hpp"
#include "utils/byte_view.hpp"
#include "files/folder/dir.hpp"
#include "files/named/named_places.hpp"
#include "files/records/work_records.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "parsers/set_files.hpp"
#include "utils/json_value.hpp"

namespace quorvex {

struct DonorRecord;

namespace sample_editing {
class SetSamples;
}

// The set's files are no longer the ones its recipe was made on.
QUORVEX_FAULT(TidyDrift, TidyError)

namespace set_tidying {

using ref_index::Coord;
using ref_index::FileBuffers;

inline constexpr std::string_view DRIFT_MESSAGE = "This set changed on disk since you tidied it. Tidy it again.";
// The same refusal for a set changed in Edit my set: a tidy would not lift it, the changes taken
// back there (newest first) and made again over the set as it is now do.
inline constexpr std::string_view EDIT_DRIFT_MESSAGE =
    "This set changed on disk since you made its changes. Take its changes back (Changes, Take back this "
    "change), then make them again.";
// The words of a refusal of a set whose files are no longer the ones `recipe` was made on: Edit my
// set's when one of its changes was made there, else the tidy's.
std::string drift_message(const Json& recipe);
inline constexpr std::string_view FACTORY_BANK_REASON =
    "It is in a bank KORG fills at the factory. We leave those banks as they are unless you choose to include them.";

// The words a kind is shown with; the kind itself for one that is not an object kind.
std::string kind_words(std::string_view kind);

// ---------------------------------------------------------------------------------------------
// What one operation does

// The members of `set_list` and `samples` that write something.
inline constexpr std::array<std::string_view, 7> SET_LIST_WRITE_KEYS{"slots",    "lists",        "slotNames", "listNames",
                                                                     "settings", "listSettings", "assign"};
inline constexpr std::array<std::string_view, 4> SAMPLE_WRITE_KEYS{"deleteMultisamples", "deleteSamples", "renames",
                                                                   "replaces"};

struct Resolution {
    Json moves = Json::array();       // [[from, to], ...] of [kind, bank, slot]
    Json repoints = Json::array();    // [[from, to], ...]
    Json initialise = Json::array();  // [[kind, bank, slot], ...]
    Json inits = Json::object();      // pool key -> Base64 Init record
    Json field_writes = Json::array();
    Json changes = Json::array();     // sentences for the user
    Json counts = Json::object();
    Json warnings = Json::array();
    Json refused = Json::array();     // [{"item", "reason"}, ...]
    Json marks = Json::array();       // [[kind, bank, slot], ...]: slots added sounds may replace
    Json info = Json::object();
    Json copies = Json::array();
    Json renames = Json::array();
    Json replaces = Json::array();
    Json redirects = Json::array();
    Json set_list = Json::object();
    Json samples = Json::object();

    // True when it changes anything: a move, repoint, Init, field write, mark, copy, rename,
    // replacement, redirect, Set List write or sample write.
    bool does_something() const;
    // True when applying it writes bytes (does_something less the marks).
    bool writes_bytes() const;
    // The stored form: the nine members always, then marks, info, copies, renames, replaces and
    // redirects when not empty, then "setList" and "samples" when they write.
    Json to_json() const;
    // From a stored form (null or an empty object: an empty record); nothing inside is checked.
    static Resolution from_json(const Json& data);
    bool operator==(const Resolution&) const = default;
};

bool set_list_writes(const Json& set_list);
bool sample_writes(const Json& samples);

// ---------------------------------------------------------------------------------------------
// What a resolver sees

using FindInit = std::function<std::optional<Bytes>(std::string_view kind, std::string_view tag, std::int64_t size)>;

// What the contexts of one service share between requests: what was worked out from a main
// file's bytes, each entry under the key of the bytes it was made of (their SHA-256 and size), and
// buffers whose allocations a later copy of the same size reuses.
struct ContextShare {
    struct Index {
        std::string key;  // of every buffer, by role
        std::string platform;
        std::optional<ref_index::ReferenceIndex> index;  // none while a context holds it
        std::optional<BankSet> factory;                  // factory_banks of the same bytes, once worked out
        std::shared_ptr<const PcgInventory> inventory;   // the main file's, without name candidates
    };
    struct States {
        std::string key;
        std::shared_ptr<const slot_occupancy::KnownInits> known;  // the context's known Inits they were judged with
        std::shared_ptr<const std::map<Coord, std::string>> states;
    };
    std::optional<Index> index;
    std::optional<States> states;
    std::optional<std::pair<std::string, std::shared_ptr<const slot_occupancy::KnownInits>>> known;
    std::vector<FileBuffers> spare;  // a few, most recently given last

    static constexpr std::size_t SPARE_KEPT = 2;
    // A copy of `buffers` written into a spare allocation when one is left.
    FileBuffers copy_of(const FileBuffers& buffers);
    // Keeps the buffers' allocations for a later copy_of.
    void give(FileBuffers&& buffers);
};
struct ResolveContext;
// Takes back the index of a context made with a share (with what was derived with it) and its
// buffers' allocations, once the context is done with it.
void keep_index(ResolveContext&& ctx);

// The memo key of a buffer: its SHA-256 and size.
std::string buffer_key(ByteView bytes);
// The memo keys of a context's buffers: buffer_key of PRIMARY, and "<role>=<buffer_key>;" of each.
struct BufferKeys {
    std::string primary;
    std::string all;
    bool operator==(const BufferKeys&) const = default;
};
BufferKeys buffer_keys(const FileBuffers& buffers);

struct ResolveContext {
    FileBuffers buffers;              // PRIMARY and, when the set has one, COMPANION; never changed once made
    ref_index::ReferenceIndex index;  // of the buffers as they were when the context was made
    std::string platform = "nautilus";
    std::string set_name;
    std::set<Coord> placed;           // objects the project places in the new set
    FindInit find_init;               // none answers nothing
    BankSet protected_banks;          // the set's banks that still count as KORG's (factory_banks)
    std::optional<BankSet> factory_banks;  // factory_banks of the buffers, when worked out
    std::shared_ptr<const slot_occupancy::KnownInits> known_inits;  // null: none known
    std::set<Coord> marked;           // slots earlier operations of the recipe marked replaceable
    // Hooks the calling service fills; each default answers nothing.
    std::function<std::optional<Bytes>(std::string_view package_id)> donor =
        [](std::string_view) -> std::optional<Bytes> { return std::nullopt; };  // another set's .PCG
    // The set's sample inventory (null: none); the recipe's sample edits as SampleEdits::to_json
    // gives them; the kept replacement .KSF bytes under a lower-case digest (none: nothing kept).
    std::function<std::shared_ptr<const sample_editing::SetSamples>()> sample_set =
        []() -> std::shared_ptr<const sample_editing::SetSamples> { return nullptr; };
    std::optional<Json> sample_edits;
    std::function<std::optional<Bytes>(std::string_view digest)> sample_store =
        [](std::string_view) -> std::optional<Bytes> { return std::nullopt; };

    // Whether an operation with these parameters may change the slot: not in a factory bank, or
    // "includeFactoryBanks" is exactly true or a list of [kind, bank] pairs naming its bank.
    bool allowed(const Coord& coord, const Json& params) const;
    // "USER-A 005", "bank 40 012", "Drum Kit 005".
    std::string where(const Coord& coord) const;
    // The indexed object's name; "" when there is none.
    std::string name(const Coord& coord) const;

    // The memo of merge_tidying::object_states: the primary buffer's memo key and its slot states.
    std::optional<std::pair<std::string, std::shared_ptr<const std::map<Coord, std::string>>>> states_memo;
    // The memo of file_known: the primary buffer's memo key and the Init records known for it.
    mutable std::optional<std::pair<std::string, std::shared_ptr<const slot_occupancy::KnownInits>>> known_memo;
    // The main file's inventory (no name candidates) context_for indexed, under the same key.
    mutable std::optional<std::pair<std::string, std::shared_ptr<const PcgInventory>>> inventory_memo;
    // The memos shared with the service's other contexts (none: this context's own only), and the
    // key of the buffers the index was made of.
    std::shared_ptr<ContextShare> share;
    std::string index_key;
    // buffer_key of PRIMARY, worked out once by context_for ("" in a context made otherwise).
    std::string primary_key;
    // The memo key of PRIMARY: the one context_for worked out, else worked out now.
    std::string primary_buffer_key() const;
};

// A context over `buffers` (which must hold PRIMARY): its index, its platform (header byte, else
// the Program record size) and, unless given, the banks of the set that still count as KORG's
// factory banks (factory_banks). With `share`, the index and platform of the same bytes are taken
// from it, or kept there once made.
// `keys`, when given, are buffer_keys of exactly these buffers, which the caller kept with them.
ResolveContext context_for(FileBuffers buffers, std::optional<BankSet> protected_banks = std::nullopt,
                           std::shared_ptr<ContextShare> share = nullptr, BufferKeys keys = {});

// The references that keep an object in use: those naming it, less those of `skip` owners and the
// Combination timbres that only send to an external instrument.
std::vector<ref_index::Reference> counted_references(const ResolveContext& ctx, const Coord& coord,
                                                     const std::set<ref_index::Owner>& skip = {});
// "2 Combination parts and 1 Set List slot"; "something in this set" when none of those three.
std::string uses_in_words(const std::vector<ref_index::Reference>& references);

// Reading an operation's "items": what the tidy and edit operations share.
// {"item", "reason"}: one refused item.
Json refusal_entry(std::string item, std::string reason);
// A member of an item: null when the item is not an object or lacks it.
Json item_member(const Json& item, const char* key);
// A whole number from a number (cut toward zero) or a decimal text; none otherwise, also for a
// number beyond the engine's integers.
std::optional<std::int64_t> item_whole_number(const Json& value);
// The kind an item names: "Combination" for a text starting "comb", "Program" for "program" (any
// case), else the text as given ("" for none).
std::string item_kind(const Json& item);

// The Init pool key "<kind>|<tag>|<size>": one Init record serves every slot of that key.
std::string pool(std::string_view kind, std::string_view tag, std::int64_t size);

// ---------------------------------------------------------------------------------------------
// Known objects and slot states

// The names an Init object of a kind bears; none for another kind.
std::vector<std::string_view> init_names(std::string_view kind);
// The Init records known for a set: the built-in ones, the file's own Init copies, and those of a
// change's "inits" (pool key -> Base64 record, name first; characters outside Base64 skipped). A
// set saved by an early DUDERU system gets no HD-1 guard. ValueError for an unreadable key.
slot_occupancy::KnownInits tidy_known(ByteView primary, const Json& inits = Json::object());
// The same from an inventory already read from exactly these bytes (none: read here).
slot_occupancy::KnownInits tidy_known(ByteView primary, const Json& inits, const PcgInventory* inventory);
// Adds the Init records of a change's "inits" to `known` (as tidy_known reads them).
void add_change_inits(slot_occupancy::KnownInits& known, const Json& inits);
// tidy_known of the context's main file without a change's Inits, made once per content.
std::shared_ptr<const slot_occupancy::KnownInits> file_known(const ResolveContext& ctx);
// The slot_condition ("free", "sound" or "editedInit") of one indexed slot: a Drum Kit read from
// its name, the other kinds from the 4 bytes before it. KeyError for a slot the index does not hold.
std::string_view slot_condition_at(const ref_index::ReferenceIndex& index, ByteView data, const Coord& coord,
                                   const slot_occupancy::KnownInits& known);
// An object as a tidy moves, copies and writes it: the `size` bytes from its name on (a Program's
// or Combination's last 4 bytes lie in the slot after it). None when the file ends first.
std::optional<Bytes> object_record(ByteView data, const ref_index::ObjectEntry& entry);
// An object laid out as slot tests read it (slot_condition, known Init keys): a Drum Kit as it
// is, any other kind four zero bytes and the object without its last four.
Bytes slot_form(std::string_view kind, ByteView object);
// An Init name of the kind (trimmed, exact case) and a record equal to `init_record` (a Program's
// or Combination's first 4 bytes not compared); false without an Init record of the same length.
bool is_free_slot(std::string_view kind, std::optional<std::string_view> name, ByteView record,
                  std::optional<ByteView> init_record = std::nullopt);

// ---------------------------------------------------------------------------------------------
// Operation types

struct OpSpec {
    std::string type;
    std::function<Resolution(ResolveContext&, const Json& params)> resolve;
    std::function<std::string(const Json& params, const Resolution&)> label;
};

// Stores the operation type under its name (replacing an earlier one) and returns it.
const OpSpec& register_op(OpSpec op);
// The registered operation type of that name; null for an unknown type. The types are registered
// once at start (operation_types::register_all).
const OpSpec* find_op(std::string_view type);
// Registers this module's own operation type, initialiseUnused.
void register_operations();
// The entry's resolution by its type's resolver, given a copy of its "params" ({} when none).
// TidyError "We do not know this kind of tidy: 'sortBank'." for an unregistered type (None when
// the entry has none).
Resolution resolve_op(ResolveContext& ctx, const Json& op);
// The entry's label by its type's label function; the type as text (None) for an unknown type.
std::string op_label(const Json& op, const Resolution& resolution);

// What the sample edits guard: given the context and the set as a change leaves it, the sentence
// that refuses the change, or none. The sample edit module installs it; none is installed until then.
using SampleGuard = std::function<std::optional<std::string>(const ResolveContext&, const FileBuffers&)>;
void set_sample_guard(SampleGuard guard);

// ---------------------------------------------------------------------------------------------
// Recipes

// {"version", "sourcePcg", "sourceSha256", "companionPcg", "companionSha256", "ops": [],
// "replaceable": []}.
Json new_recipe(std::string_view source_pcg, std::string_view source_sha, std::string_view companion_pcg = {},
                std::string_view companion_sha = {});
// 64 lower-case hexadecimal characters; "" for none.
std::string sha256_bytes(std::optional<ByteView> data);
// The digest of the file's whole contents (digest_set_file), read as a file of `set` (none: by its
// path); file-system faults pass unchanged.
std::string sha256_path(const std::filesystem::path& path, const SetRef& set = {});
// TidyDrift when the .PCG no longer has the recipe's sourceSha256, or the recipe records a
// companionSha256 the companion bytes (none counting as "") no longer have.
void check_drift(const Json& recipe, ByteView pcg, std::optional<ByteView> companion = std::nullopt);
// check_drift on the files' digests (sha256_bytes of each, "" for no companion).
void check_drift_digests(const Json& recipe, std::string_view pcg_sha, std::string_view companion_sha);
// The digest of each recipe entry's "type" and "resolved", in order.
std::vector<std::string> op_digests(const Json& recipe);

struct ApplyReport {
    std::int64_t moved = 0;
    std::int64_t repointed_fields = 0;
    std::int64_t initialised = 0;
    std::int64_t field_writes = 0;
};
// Applies one stored change to the buffers (set_tidying_apply.cpp): reads and checks it whole,
// writes it into copies, proves that nothing that plays changed beyond what it names, and only
// then hands the copies over. Every refusal is a TidyError and leaves the buffers byte for byte
// as they were. Records are written whole, the `size` bytes from the name on; replacement and Init
// records are given in that form for every kind. Marks and sample edits write nothing here.
ApplyReport apply_resolution(FileBuffers& buffers, const Resolution& resolution);
// What a replay keeps between its changes: the index of the bytes the last change left, so that
// each state is indexed once. For buffers that nothing else writes between two changes; a buffer
// replaced meanwhile (another allocation or size) is indexed afresh.
struct ApplyChain {
    std::optional<ref_index::ReferenceIndex> index;
    // The inventory the index was built from, by role (the main file's when the chain read it):
    // the Set List layout and the file's Init records of the next change are read from it.
    std::map<std::string, PcgInventory> inventories;
    std::map<std::string, std::pair<const std::uint8_t*, std::size_t>> stamp;
    // The buffers from before the last change, written over as the next change's scratch copies
    // instead of fresh allocations.
    std::optional<FileBuffers> spare;
    // The caller's index of exactly the bytes given, used once instead of indexing them again.
    const ref_index::ReferenceIndex* given = nullptr;
    // The context of exactly the bytes given, whose known Init records serve once (file_known).
    const ResolveContext* given_context = nullptr;
};
ApplyReport apply_resolution(FileBuffers& buffers, const Resolution& resolution, ApplyChain& chain);
// The same without touching `buffers`: `result` receives the changed copies, or stays empty when
// the change writes no bytes of the set. The chain's index is then that of `result`.
ApplyReport apply_resolution_to(const FileBuffers& buffers, const Resolution& resolution, ApplyChain& chain,
                                std::optional<FileBuffers>& result);

// The buffers after the first `upto` entries of the recipe (all when none).
FileBuffers state_after(ByteView pcg, std::optional<ByteView> companion, const Json& recipe,
                        std::optional<std::size_t> upto = std::nullopt);
// Applies the recipe's entries from `start` on to `buffers` in place.
FileBuffers& state_continued(FileBuffers& buffers, const Json& recipe, std::size_t start);

struct MadeOp {
    Json entry;  // {"type", "params", "resolved", "label"}
    Resolution resolution;
};
// Resolves one operation on the context and, when it does something, tries it on a copy of the
// buffers and runs the sample guard while the recipe edits samples and the change does not. The
// context's buffers never change; `trial_out`, when given, receives the tried bytes of every role.
// Every refusal is the TidyError of resolve_op, the resolver, apply_resolution or the guard.
MadeOp make_op(ResolveContext& ctx, std::string_view op_type, const Json& params, FileBuffers* trial_out = nullptr);

// Given the working buffers and the entries kept so far: the context the next entry resolves on.
using ContextMaker = std::function<ResolveContext(FileBuffers buffers, const Json& ops)>;
struct RemovedOp {
    Json ops = Json::array();        // the entries before the position, then the later ones made again
    std::vector<std::string> notes;  // one per later entry dropped
};
// Takes back the entry at `position`: every later entry is made again on the set without it, or
// dropped with a note when it no longer applies. Reads and changes neither the recipe nor a file.
// TidyError "There is no such change to undo." for a position outside the recipe. `kept`, when
// given, may answer the set's state after the entries before the position (the recipe it is
// given), so they are not applied again.
using KeptRecipeState = std::function<std::optional<FileBuffers>(const Json& recipe)>;
RemovedOp remove_op(ByteView original, std::optional<ByteView> companion, const Json& recipe, std::int64_t position,
                    const ContextMaker& context, const KeptRecipeState& kept = {});

// {"changes", "counts", "warnings", "refused", "doesSomething", "info"} of a resolution.
Json preview_json(const Resolution& resolution);
// One row per entry: {"index", "type", "label", "changes", "counts", "params", "origin", "editMySet"}.
Json recipe_summary(const Json& recipe);

// Where each object of the set as imported stands after the recipe's changes: moved or repointed
// objects follow, one set to Init gives none.
std::function<std::optional<Coord>(const Coord&)> placement_map(const Json& recipe);

}  // namespace set_tidying
}  // namespace quorvex

// ---------------------------------------------------------------------------------------------
// The tidied set as a file (set_tidying_copy.cpp)

namespace quorvex::set_tidying {

inline constexpr std::string_view EDIT_SAMPLES_MESSAGE =
    "Your changes in Edit my set replace a sample of this set, and Add to my set brings this set's samples as they "
    "are saved. Use Save edited copy for this set, or take the replacement back.";
inline constexpr std::string_view COMPANION_MESSAGE =
    "Your set keeps its Set Lists in a separate file, and your tidy moved sounds those Set Lists play. Add to my set "
    "writes only the set's main file, so those Set Lists would play other sounds. Use Save tidied copy and load both "
    "files it writes, or take that tidy change back.";
inline constexpr std::string_view EDIT_COMPANION_MESSAGE =
    "Your set keeps its Set Lists in a separate file, and your changes in Edit my set change what those Set Lists "
    "hold. Add to my set writes only the set's main file, so it cannot build on them. Use Save edited copy and load "
    "both files it writes, or take those changes back.";

// The finished result of a recipe.
struct TidyOutput {
    Bytes primary;
    std::optional<Bytes> companion;  // none when no companion bytes were given
    std::vector<std::string> notes;  // per change: its label, else its type
};

// What settling a changed file reads of the file as saved: the bank chunks whose checksum was
// already wrong (offset -> payload size) and the layout the changed file must keep. Made once for
// a saved file, it serves every settling of the same bytes.
struct SavedFacts {
    std::map<std::int64_t, std::int64_t> wrong_checksums;
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> bank_places;  // type, bank id, record size
    std::size_t set_lists = 0;
};
SavedFacts saved_facts(ByteView saved);
// The saved files' facts a caller kept (none: read here), each of exactly the bytes it is given
// for; and where the changed main file's inventory (no name candidates) goes, when the caller
// reads that file next.
struct SettleHelp {
    const SavedFacts* primary = nullptr;
    const SavedFacts* companion = nullptr;
    std::shared_ptr<const PcgInventory>* primary_inventory = nullptr;
};

// The recipe replayed onto the saved bytes: drift refused first (unless `check_sources` is false),
// then every change applied, the bank checksums the changes broke repaired (a checksum that was
// already wrong stays wrong unless its payload changed), and each changed file verified whole
// against the file as saved. TidyError "The tidied set did not check out, so nothing was made: ..."
// when a changed file lost a bank, a Set List, its size or a bank's place.
TidyOutput apply_recipe_files(ByteView original, std::optional<ByteView> companion, const Json& recipe,
                              bool check_sources = true, const SettleHelp& help = {});
// The second half of apply_recipe_files: `buffers`, the state after every change of the recipe
// applied to `original` and `companion`, repaired and verified as apply_recipe_files does.
TidyOutput settle_recipe_files(ByteView original, std::optional<ByteView> companion, const Json& recipe,
                               FileBuffers buffers, SettleHelp help = {});

// The steps of settling, for a caller that writes a settled file while it is checked.
// applied_state: every change of the recipe applied to copies of the saved files, unrepaired.
FileBuffers applied_state(ByteView original, std::optional<ByteView> companion, const Json& recipe);
// Repairs the bank checksums of a changed file (one already wrong as saved stays wrong while
// nothing changed the payload it covers).
void repair_checksums(Bytes& changed, ByteView saved, const SavedFacts& before);
// What keeps a repaired file from checking out against the file as saved (nothing: it does);
// `inventory`, when given, takes the file's parsed inventory.
std::vector<std::string> settled_problems(const Bytes& changed, ByteView saved, const SavedFacts& before,
                                          std::shared_ptr<const PcgInventory>* inventory = nullptr);
// The TidyError settling throws for those problems (none: nothing).
void refuse_unsettled(const std::vector<std::string>& problems);

// True when a change of the recipe moves objects, points users elsewhere or writes Set Lists.
bool recipe_touches_set_lists(const Json& recipe);

// The folder the tidied copies are kept in: "tidied" in the cache folder (made when missing; in
// the private temporary folder while the cache cannot be used). Its path, for words.
std::filesystem::path tidied_copy_folder();
// Keeps that folder bounded, as the emptied copies of sets are (at start and at a clean end): a
// copy is made again from its set when asked for. The number removed; never fails.
std::size_t trim_tidied_copies() noexcept;

// The path of the set's main .PCG with the whole recipe applied, made once per recipe digest as
// "<stem>-tidied-<16 digest digits>.PCG" in tidied_copy_folder and found there afterwards. Refuses,
// on every call: a file that cannot be read (TidyError "We could not read the set's file: ..."), a
// file that changed since the recipe (TidyDrift), and, unless `lists_only`, a recipe that replaces a
// sample (EDIT_SAMPLES_MESSAGE). When making the copy: a Set List companion that drifted, changes
// that would leave the companion playing other sounds (COMPANION_MESSAGE / EDIT_COMPANION_MESSAGE),
// and file faults (TidyError "We could not prepare your tidied set: ..."). The set's files are read
// as files of `set` (none: by their paths).
std::string tidied_copy(const std::filesystem::path& source_pcg, const Json& recipe, bool lists_only = false,
                        const SetRef& set = {});

// The primary bytes of apply_recipe_files for a set without a companion, drift refused.
Bytes apply_recipe(ByteView original, const Json& recipe);

}  // namespace quorvex::set_tidying

// ---------------------------------------------------------------------------------------------
// Setting unused sounds to Init (set_tidying_init.cpp)

namespace quorvex::set_tidying {

inline constexpr std::string_view INITIALISE_UNUSED = "initialiseUnused";

// The "initialiseUnused" resolver: sets to Init the "items" ({"kind", "bank", "slot"}) that nothing
// else in the set uses (users that this same change sets to Init do not count), refusing every other
// item with its reason. Combinations come first, by bank and slot.
Resolution resolve_initialise_unused(ResolveContext& ctx, const Json& params);
// "Set 2 unused sounds to Init".
std::string label_initialise_unused(const Json& params, const Resolution& resolution);

}  // namespace quorvex::set_tidying

// ---------------------------------------------------------------------------------------------
// The saved tidied copy (set_tidying_save.cpp)

namespace quorvex::set_tidying {

inline constexpr std::string_view TIDY_SUFFIX = "_TIDY";
inline constexpr std::string_view README_NAME = "READ ME - TIDIED SET.txt";


// The folder a copy of a set is saved into, walked once: its path (for words and names) and,
// once walked, the deepest folder of its way that stands, held, with the names missing below it.
// The save judges that held folder (place_inside) and writes through it; a target given as a path
// alone is walked where the save starts.
struct SaveTarget {
    std::filesystem::path path;
    std::optional<NamedWay> way;
    SaveTarget(std::filesystem::path where) : path(std::move(where)) {}  // NOLINT: a path is a target
    SaveTarget(std::filesystem::path where, NamedWay walked) : path(std::move(where)), way(std::move(walked)) {}
};

// The folder a copy of a set is saved into: the request's folder text (trimmed), or `fallback()`
// when it is empty, walked once. The text must be a whole path without a NUL and with names a file
// system can hold; its links are followed (another account's link on the way is a
// ForeignLinkRefusal). ValueError naming what to choose instead. Where it lies (a set's folder, the
// data folder) is the caller's to judge, through the folder held.
SaveTarget save_folder(std::string_view folder_text, const std::function<SaveTarget()>& fallback);
// `target` walked as save_folder walks a folder text, with its refusals.
SaveTarget walked_target(const std::filesystem::path& target);
// The target for a new folder at `path`: the folder above walked as walked_target walks it and
// held, and in it `path`'s name when nothing stands there, else the first free
// "<stem>_<n><suffix>" for n = 2..999 (split at the last dot), the name to be made below that very
// folder (a folder made at it since is never written into). TidyError "Too many tidied copies in
// <folder>. Move some away first."; a name longer than a file name can be is a TidyError saying so.
SaveTarget unique_target(const std::filesystem::path& path);

// A copy is built whole in a hidden folder of ours on the target's own file system and only then
// moved in: into a new target as the folder itself, into an existing one name by name, in the
// order given, each move taken back when a later one fails. Until then nothing of the copy stands
// in the target, and no name there is ever written through. The stage holds a marker, locked for
// as long as the save lives and holding a token only this user's engine can make, so a stage left
// by a save that was killed is known and swept by the next save into the same place.
class SaveStage {
public:
    // `target` is opened here, once: the folder, or the nearest folder above it that stands, from
    // which the missing ones are made. Everything later goes through these descriptors.
    explicit SaveStage(SaveTarget target);
    SaveStage(const SaveStage&) = delete;
    SaveStage& operator=(const SaveStage&) = delete;
    ~SaveStage();
    // The stage, held since it was made: every write of the copy goes through it.
    const Dir& dir() const { return stage_; }
    // Its path, for words alone.
    const std::filesystem::path& path() const { return stage_.shown(); }
    // The target when it stood, else the folder it is made in: held on the target's drive.
    const Dir& home() const { return home_; }
    // unique_target's free name for `name` in the target as it stands now (every name, in a new one).
    std::string free_name(const std::string& name) const;
    // Moves the names given (relative to the stage) into the target.
    void commit(const std::vector<std::string>& names);

private:
    struct Made {
        Dir parent;
        std::string name;
        Dir folder;
    };
    std::filesystem::path target_;
    Dir home_;                 // the target when it stood, else the folder it is made in
    std::optional<Dir> into_;  // the target made for a drive that loses a renamed folder's entries
    std::string stage_name_;
    Dir stage_;
    bool fresh_ = false;
    bool done_ = false;
    bool renamed_ = false;  // the stage became the target
    UniqueFd lock_{-1};
    std::vector<Made> made_folders_;  // outermost first
    WorkRecord record_;               // the data folder's record of the stage, gone with it
};
// The kind of work record a save's stage leaves in the data folder.
inline constexpr std::string_view SAVE_STAGE_WORK = "saveStage";
// Sweeps the stage `name` a stopped save recorded in the held folder `folder` (RecordedWork::held),
// as a save into that folder sweeps its stages; a name of any other shape, or no stage of ours,
// stays and is logged. False when the folder is not held or its drive went while it was swept (it
// cannot be reached now).
bool sweep_recorded_stage(const Dir& folder, const std::string& name) noexcept;
// The kind of work record a save moving its copy into a folder name by name leaves: the stage's
// name, the copy's own folder made for it ("" when moved into the stage's folder), then the names
// moved; its detail what proves each the one moved (its size and digest) and which names stood
// free before the save.
inline constexpr std::string_view SAVE_COMMIT_WORK = "saveCommit";
// Takes back what a save stopped while moving its copy in left in the held folder `folder`
// (RecordedWork::held), as its record says: each name moved goes back into the stage while it is
// still what the save moved there, and the empty entry that took a name not yet moved goes, only
// when the record says the name stood free before the save; anything else stays and is logged.
// Only into a stage of ours whose marker nobody holds; the stage's own sweep removes it afterwards.
// False when the folder is not held (it cannot be reached now).
bool take_back_recorded_commit(const Dir& folder, const std::vector<std::string>& names, const Json& detail) noexcept;
// Removes the stages in `folder` that no living save holds; never fails. Only a stage whose
// marker holds our token, and only when it holds nothing but what a save writes (set files,
// readmes, changed sample files, temporaries), every one a plain file or folder of ours on the
// folder's own device; an empty folder of the stage's shape (a save killed before its marker)
// goes too. Anything else stays and is logged. Every step goes through descriptors opened from
// `folder`'s, no link followed and no mount entered.
void sweep_save_stages(const Dir& folder) noexcept;
// Writes the new file `name` into `dir` that no other file stands under: a temporary name beside
// it, flushed, then linked to its name without replacing. A file-system fault (FileExistsError
// when it is taken).
void write_new(const Dir& dir, const std::string& name, ByteView data);
// unique_target's rule for `name` in the held folder `dir`.
std::string unique_name(const Dir& dir, const std::string& name);
// The operating system's words for a file fault (its error number's text), else the fault's text.
std::string fault_words(const std::exception& fault);
// The folder a copy of a set is saved to when the user names none, for a tidied copy (TIDY_SUFFIX)
// and an edited one alike: unique_target of the .PCG's stem with `suffix`, beside the set's own
// folder (a root spelt with a trailing "/" too); creates nothing.
SaveTarget default_copy_folder(const std::filesystem::path& set_root, const std::filesystem::path& pcg_path,
                               std::string_view suffix);
// The folder a copy of `set` (its .PCG `pcg_path`) is saved into, for a tidied copy and an edited
// one alike: the request's folder text as save_folder walks it, else default_copy_folder with
// `suffix` beside the set's own folder where that folder stands now.
SaveTarget copy_save_folder(std::string_view folder_text, const DonorRecord& set, const std::filesystem::path& pcg_path,
                            std::string_view suffix);
// The set's own .KSC files as a copy of the set plays them, and where they are now with the
// samples they load: what a copy saved anywhere else (loose on a USB drive) needs beside it.
struct OwnScripts {
    std::vector<std::string> names;    // its own scripts, then its User Sample Banks, each sorted
    std::string folder;                // the set's own folder; "" when not known
    // The entries of that folder holding its samples: its sample folders, and samples loose in it.
    std::vector<std::string> sample_folders;
    std::vector<std::string> loose_samples;
};
OwnScripts own_scripts(const DonorRecord& set);
// The load step of a copy that plays the set's own samples, without its number: it names each
// of the set's .KSC files (`own_kscs`, UserBank scripts among them), as the copy plays them all.
std::string own_ksc_step(const std::vector<std::string>& own_kscs);
// The same, and where those files are: the set's folder, and what to copy beside the copy from
// there when that folder is not on the keyboard's drive.
std::string own_ksc_step(const OwnScripts& own);
// The readme of a saved tidied copy: what was changed and how to load it, with each of the
// set's .KSC files (`own_kscs`) it plays.
std::string readme_text(std::string_view set_name, std::string_view pcg_name, std::string_view companion_name,
                        const std::vector<std::string>& labels, const std::vector<std::string>& changes,
                        const OwnScripts& own_kscs = {});
// The recipe applied once more (drift refused) and written into `folder` (created when missing) as
// the .PCG and, when one is given, the companion, each named by its stem with TIDY_SUFFIX, and the
// readme, each under a free name and never over a file. A file fault fails the whole save with TidyError "We could not
// write the tidied copy there: <reason>. Choose another folder." and removes what the save made.
// {"pcgPath", "companionPath" ("" without one), "readmePath", "folder", "ownKscStep"}; the readme
// and "ownKscStep" name each of the set's .KSC files (`own_kscs`).
// `known`, when given, may answer the state after the whole recipe of the bytes read (with their
// digests), kept from earlier requests, so the recipe is not applied again.
using KnownState = std::function<std::optional<FileBuffers>(ByteView pcg, std::optional<ByteView> companion,
                                                            const std::string& pcg_sha, const std::string& companion_sha)>;
Json save_tidied(const std::filesystem::path& source_pcg, const std::filesystem::path& companion_pcg, const Json& recipe,
                 SaveTarget folder, std::string_view set_name,
                 const OwnScripts& own_kscs = {}, const KnownState& known = {}, const SetRef& set = {});

// When true (every build but a release one), the environment variable QUORVEX_KILL_SAVE_AT names a
// file (the last component) at which a save of a copy ends the engine as kill -9 would, once that
// file is written and before it takes its name: the test hook for a crash in the middle of a save.
#ifdef QUORVEX_RELEASE_BUILD
inline constexpr bool SAVE_CRASH_HOOK = false;
#else
inline constexpr bool SAVE_CRASH_HOOK = true;
#endif

namespace save_detail {
// A test hook: runs just before each saved file is linked to its name.
void set_before_link(std::function<void(const std::filesystem::path&)> hook);
}  // namespace save_detail

}  // namespace quorvex::set_tidying
