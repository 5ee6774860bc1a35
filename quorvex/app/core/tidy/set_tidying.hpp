// set_tidying: the recipe engine of the tidy and Edit my set operations.
//
// A set's recipe lists its changes in order; each change is resolved once, against the set's bytes
// as the changes before it leave them, into a Resolution whose stored form the recipe keeps. From
// then on the stored form is the change: the set's state after its recipe is the set's files with
// every stored resolution applied again, never resolved anew. Operation types register an OpSpec
// (resolver and labeller) here; a resolver sees the set through a ResolveContext.
//
// A TidyError ends the application of one tidy or Edit my set operation; its message is one
// sentence for the user. Where it stands for a lower fault, that fault is attached as the nested
// exception (std::throw_with_nested), so logs keep the cause.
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
#include <utility>
#include <vector>

#include "core/objects/ref_index.hpp"
#include "core/objects/slot_condition.hpp"
#include "utils/byte_view.hpp"
#include "utils/faults.hpp"
#include "utils/json_text.hpp"

namespace quorvex {

QUORVEX_FAULT(TidyError, ValueError)
// The set's files are no longer the ones its recipe was made on.
QUORVEX_FAULT(TidyDrift, TidyError)

namespace set_tidying {

using ref_index::Coord;
using ref_index::FileBuffers;

inline constexpr std::string_view DRIFT_MESSAGE = "This set changed on disk since you tidied it. Tidy it again.";
inline constexpr std::string_view FACTORY_BANK_REASON =
    "It is in a bank KORG fills at the factory. We leave those banks as they are unless you choose to include them.";

// The words a kind is shown with; the kind itself for one that is not an object kind.
std::string kind_words(std::string_view kind);

// The banks KORG fills at the factory: (kind, device bank id).
using BankSet = std::set<std::pair<std::string, std::int64_t>>;
BankSet protected_banks(std::string_view platform);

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

struct ResolveContext {
    FileBuffers buffers;              // PRIMARY and, when the set has one, COMPANION
    ref_index::ReferenceIndex index;  // of the buffers as they were when the context was made
    std::string platform = "nautilus";
    std::string set_name;
    std::set<Coord> placed;           // objects the project places in the new set
    FindInit find_init;               // none answers nothing
    BankSet protected_banks;
    std::shared_ptr<const slot_occupancy::KnownInits> known_inits;  // null: none known
    std::set<Coord> marked;           // slots earlier operations of the recipe marked replaceable

    // Whether an operation with these parameters may change the slot: not in a factory bank, or
    // "includeFactoryBanks" is exactly true or a list of [kind, bank] pairs naming its bank.
    bool allowed(const Coord& coord, const Json& params) const;
    // "USER-A 005", "bank 40 012", "Drum Kit 005".
    std::string where(const Coord& coord) const;
    // The indexed object's name; "" when there is none.
    std::string name(const Coord& coord) const;

    // The memo of merge_tidying::object_states: the primary buffer's digest and its slot states.
    std::optional<std::pair<std::string, std::map<Coord, std::string>>> states_memo;
};

// A context over `buffers` (which must hold PRIMARY): its index, its platform (header byte, else
// the Program record size) and, unless given, the factory banks of that platform.
ResolveContext context_for(FileBuffers buffers, std::optional<BankSet> protected_banks = std::nullopt);

// The references that keep an object in use: those naming it, less those of `skip` owners and the
// Combination timbres that only send to an external instrument.
std::vector<ref_index::Reference> counted_references(const ResolveContext& ctx, const Coord& coord,
                                                     const std::set<ref_index::Owner>& skip = {});
// "2 Combination parts and 1 Set List slot"; "something in this set" when none of those three.
std::string uses_in_words(const std::vector<ref_index::Reference>& references);

// ---------------------------------------------------------------------------------------------
// Operation types

struct OpSpec {
    std::string type;
    std::function<Resolution(ResolveContext&, const Json& params)> resolve;
    std::function<std::string(const Json& params, const Resolution&)> label;
};

// Stores the operation type under its name (replacing an earlier one) and returns it.
const OpSpec& register_op(OpSpec op);
// The registered operation type of that name; null for an unknown type. The operation modules register
// their types before the first look-up.
const OpSpec* find_op(std::string_view type);

// ---------------------------------------------------------------------------------------------
// Recipes

// {"version", "sourcePcg", "sourceSha256", "companionPcg", "companionSha256", "ops": [],
// "replaceable": []}.
Json new_recipe(std::string_view source_pcg, std::string_view source_sha, std::string_view companion_pcg = {},
                std::string_view companion_sha = {});
// 64 lower-case hexadecimal characters; "" for none.
std::string sha256_bytes(std::optional<ByteView> data);
// TidyDrift when the .PCG no longer has the recipe's sourceSha256, or the recipe records a
// companionSha256 the companion bytes (none counting as "") no longer have.
void check_drift(const Json& recipe, ByteView pcg, std::optional<ByteView> companion = std::nullopt);
// The digest of each recipe entry's "type" and "resolved", in order.
std::vector<std::string> op_digests(const Json& recipe);

struct ApplyReport {
    std::int64_t moved = 0;
    std::int64_t repointed_fields = 0;
    std::int64_t initialised = 0;
    std::int64_t field_writes = 0;
};
// Applies one stored change to the buffers. Marks are checked and write nothing; TidyError "The
// tidy could not be read: ..." for a mark that is no slot. A change that writes bytes is refused
// with a TidyError: this engine applies no byte-writing operation yet.
ApplyReport apply_resolution(FileBuffers& buffers, const Resolution& resolution);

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
// buffers. TidyError "We do not know this kind of tidy: <type>." for an unregistered type.
MadeOp make_op(ResolveContext& ctx, std::string_view op_type, const Json& params);

// {"changes", "counts", "warnings", "refused", "doesSomething", "info"} of a resolution.
Json preview_json(const Resolution& resolution);

// Where each object of the set as imported stands after the recipe's changes: moved or repointed
// objects follow, one set to Init gives none.
std::function<std::optional<Coord>(const Coord&)> placement_map(const Json& recipe);

}  // namespace set_tidying
}  // namespace quorvex

// ---------------------------------------------------------------------------------------------
// The tidied set as a file (set_tidying_copy.cpp)

namespace quorvex::set_tidying {

inline constexpr std::string_view EDIT_SAMPLES_MESSAGE =
    "Your changes in Edit my set replace a sample of this set, and Zuz od ov ado brings this set's samples as they "
    "are saved. Use Save edited copy for this set, or take the replacement back.";
inline constexpr std::string_view COMPANION_MESSAGE =
    "Your set keeps its Set Lists in a separate file, and your tidy moved sounds those Set Lists play. Zuz od ov ado "
    "writes only the set's main file, so those Set Lists would play other sounds. Use Save tidied copy and load both "
    "files it writes, or take that tidy change back.";
inline constexpr std::string_view EDIT_COMPANION_MESSAGE =
    "Your set keeps its Set Lists in a separate file, and your changes in Edit my set change what those Set Lists "
    "hold. Zuz od ov ado writes only the set's main file, so it cannot build on them. Use Save edited copy and load "
    "both files it writes, or take those changes back.";

// The finished result of a recipe.
struct TidyOutput {
    Bytes primary;
    std::optional<Bytes> companion;  // none when no companion bytes were given
    std::vector<std::string> notes;  // per change: its label, else its type
};

// The recipe replayed onto the saved bytes: drift refused first (unless `check_sources` is false),
// then every change applied, the bank checksums the changes broke repaired (a checksum that was
// already wrong stays wrong unless its payload changed), and each changed file verified whole
// against the file as saved. TidyError "The tidied set did not check out, so nothing was made: ..."
// when a changed file lost a bank, a Set List, its size or a bank's place.
TidyOutput apply_recipe_files(ByteView original, std::optional<ByteView> companion, const Json& recipe,
                              bool check_sources = true);

// True when a change of the recipe moves objects, points users elsewhere or writes Set Lists.
bool recipe_touches_set_lists(const Json& recipe);

// The folder the tidied copies are kept in: "tidied" in the engine's private temporary folder.
std::filesystem::path tidied_copy_folder();

// The path of the set's main .PCG with the whole recipe applied, made once per recipe digest as
// "<stem>-tidied-<16 digest digits>.PCG" in tidied_copy_folder and found there afterwards. Refuses,
// on every call: a file that cannot be read (TidyError "We could not read the set's file: ..."), a
// file that changed since the recipe (TidyDrift), and, unless `lists_only`, a recipe that replaces a
// sample (EDIT_SAMPLES_MESSAGE). When making the copy: a Set List companion that drifted, changes
// that would leave the companion playing other sounds (COMPANION_MESSAGE / EDIT_COMPANION_MESSAGE),
// and file faults (TidyError "We could not prepare your tidied set: ...").
std::string tidied_copy(const std::filesystem::path& source_pcg, const Json& recipe, bool lists_only = false);

}  // namespace quorvex::set_tidying
