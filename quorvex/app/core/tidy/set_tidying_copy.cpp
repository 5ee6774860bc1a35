// The tidied set as a file: the whole recipe replayed onto the saved bytes, checked, and kept once
// per recipe so that every later build with the same recipe finds it ready.
#include <sys/stat.h>

#include <cstring>
#include <future>
#include <set>
#include <system_error>

#include "core/pcg/checksum_calc.hpp"
#include "core/tidy/set_tidying.hpp"
#include "models/recipe_types.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/own/own_folders.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/own/cached_copies.hpp"
#include "files/identity/hashing.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/json_values.hpp"

namespace quorvex::set_tidying {

namespace fs = std::filesystem;

namespace {

// refuse_unsettled names at most this many problems: with six found, the first four are listed and
// the other two are left out.
constexpr std::size_t LISTED_PROBLEMS = 4;
// The tidied copies' folder in the private temporary folder.
constexpr std::string_view TIDIED_FOLDER = "tidied";
// One non-empty member among these in an entry's resolved object marks the recipe as touching Set
// Lists. tidied_copy reads the companion file only then, so a key left out here would leave that
// file unread.
constexpr std::array<std::string_view, 4> SET_LIST_KEYS{"moves", "repoints", "redirects", "setList"};

// Gives the list of steps by reference, so the recipe must outlive the result, and the empty
// fallback is static because a local one would dangle. A recipe that is not an object, or whose
// "ops" is absent or not an array, counts as having no steps and raises nothing.
const Json& entries_of(const Json& recipe) {
    static const Json none = Json::array();
    if (!recipe.is_object()) return none;
    auto ops = recipe.find("ops");
    return ops == recipe.end() || !ops->is_array() ? none : *ops;
}

// A non-object, an absent key and a falsy value all give empty text, so callers need only test for
// empty.
std::string text_member(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto member = object.find(key);
    if (member == object.end() || !json_truthy(*member)) return {};
    return json_str(*member);
}

// An entry without "resolved" yields a default Resolution, so the replay still takes one turn for
// it.
Resolution resolution_of(const Json& entry) {
    if (!entry.is_object()) return {};
    auto resolved = entry.find("resolved");
    return resolved == entry.end() ? Resolution{} : Resolution::from_json(*resolved);
}

std::string note_of(const Json& entry) {
    std::string label = text_member(entry, "label");
    return label.empty() ? text_member(entry, "type") : label;
}

// The banks (type, bank, record size) and the SBK1 Set List count of a file, as its inventory
// reads them (names are not needed).
void read_layout(ByteView data, SavedFacts& into) {
    std::vector<std::string> warnings;
    const std::vector<PcgChunk> chunks = pcg_detail::parse_top_level_chunks(data, DEFAULT_PCG_MAX_DEPTH, warnings);
    const std::vector<const PcgChunk*> flat = flatten_chunks(chunks);
    const std::vector<PcgBankMap> bank_maps = pcg_detail::decode_bank_maps(data, flat);
    into.bank_places.clear();
    // The order counts as well as the content: settled_problems compares these lists element by
    // element, so two banks that swap places show up as a change.
    for (const PcgBankMap& bank : bank_maps) into.bank_places.emplace_back(bank.object_type, bank.device_bank_id, bank.object_size);
    into.set_lists = pcg_detail::decode_sbk1_set_list_maps(data, flat, bank_maps).size();
}

}  // namespace

// Works in two steps whose order matters: first the checksums of the changed bytes are fixed, then
// the saved checksum byte is put back where it was already wrong and its payload is untouched. The
// other way round, the fix would run over the bytes put back.
void repair_checksums(Bytes& changed, ByteView saved, const SavedFacts& before) {
    (void)fix_bank_checksums(changed);
    // A checksum already wrong as saved stays so while nothing changed the payload it covers.
    for (const auto& [offset, size] : before.wrong_checksums) {
        const auto from = static_cast<std::size_t>(offset) + PAYLOAD_OFFSET;
        // A negative size becomes 0, which makes an empty payload that compares as unchanged.
        const auto length = static_cast<std::size_t>(std::max<std::int64_t>(size, 0));
        // The payload must fit in both buffers before it is compared; a chunk that reaches past
        // the end of either is passed over.
        if (from + length > saved.size() || from + length > changed.size()) continue;
        // One differing payload byte is enough to keep the newly computed checksum. For offset
        // 1000 and size 500, the 500 bytes from 1000 + PAYLOAD_OFFSET are compared.
        if (std::equal(saved.begin() + from, saved.begin() + from + length, changed.begin() + static_cast<std::ptrdiff_t>(from)))
            changed[static_cast<std::size_t>(offset) + CHECKSUM_BYTE_OFFSET] =
                saved.data()[static_cast<std::size_t>(offset) + CHECKSUM_BYTE_OFFSET];
    }
}

// Holds the settled bytes against the facts taken before the change and returns one text for each
// difference, so an empty list means that nothing was found. When the caller passes an inventory
// pointer, the parsed inventory is handed back through it, even if problems are found.
std::vector<std::string> settled_problems(const Bytes& changed, ByteView saved, const SavedFacts& before,
                                          std::shared_ptr<const PcgInventory>* inventory) {
    // The checksums are checked beside the layout read: both only read the settled bytes.
    std::future<std::vector<BankChunkChecksum>> checksums =
        std::async(std::launch::async, [&changed] { return scan_bank_chunk_checksums(changed); });
    SavedFacts after;
    if (inventory) {
        // The caller reads the whole inventory next: its banks and Set Lists are the layout's.
        auto parsed = std::make_shared<const PcgInventory>(parse_pcg_inventory_bytes(changed, {}, DEFAULT_PCG_MAX_DEPTH, 0));
        // Builds the same triples in the same order as read_layout, since they are compared with
        // facts that read_layout gathered.
        for (const PcgBankMap& bank : parsed->bank_maps)
            after.bank_places.emplace_back(bank.object_type, bank.device_bank_id, bank.object_size);
        after.set_lists = parsed->set_list_bank_maps.size();
        *inventory = std::move(parsed);
    } else {
        read_layout(changed, after);
    }
    std::vector<std::string> problems;
    // get() waits for the scan and rethrows what it threw. A mismatch is accepted when its chunk
    // offset was already listed as wrong in the saved file; a wrong checksum at a new offset is a
    // problem.
    for (const BankChunkChecksum& chunk : checksums.get())
        if (!chunk.matches() && !before.wrong_checksums.contains(chunk.chunk_offset))
            problems.push_back("checksum " + chunk.tag + "@" + std::to_string(chunk.chunk_offset));
    // A changed count also makes the two lists unequal: 10 banks before and 9 after report both
    // this and the changed place below.
    if (before.bank_places.size() != after.bank_places.size()) problems.emplace_back("the bank count changed");
    if (before.set_lists != after.set_lists)
        problems.emplace_back("the Set List count changed");
    if (changed.size() != saved.size()) problems.emplace_back("the file size changed");
    if (before.bank_places != after.bank_places) problems.emplace_back("a bank changed its place");
    return problems;
}

// Returns quietly on an empty list; otherwise it throws, which stops settle_recipe_files before it
// hands out any output.
void refuse_unsettled(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string listed;
    for (std::size_t i = 0; i < problems.size() && i < LISTED_PROBLEMS; ++i) listed += (i ? "; " : "") + problems[i];
    throw TidyError("The tidied set did not check out, so nothing was made: " + listed + ".");
}

namespace {

// The operating system's words for a file fault ("No such file or directory"), else its text.
std::string copy_fault_words(const std::exception& fault) {
    // Stays 0 when the fault is none of the types below, and then the fault's own text is used.
    int number = 0;
    if (auto* file = dynamic_cast<const FileError*>(&fault)) number = file->error_number();
    else if (auto* denied = dynamic_cast<const FilePermissionError*>(&fault)) number = denied->error_number();
    else if (auto* system = dynamic_cast<const std::system_error*>(&fault)) number = system->code().value();
    if (number)
        if (const char* described = std::strerror(number); described && *described) return described;
    return fault.what();
}

// Must be called from inside a catch block: std::throw_with_nested attaches the exception being
// handled at that moment as the cause of the TidyError.
[[noreturn]] void fail_with_cause(const std::string& prefix, const std::exception& fault) {
    std::throw_with_nested(TidyError(prefix + copy_fault_words(fault)));
}

}  // namespace

// Must be given the bytes as saved, before a recipe is applied, because the result is the baseline
// for both the repair and the check. Only mismatching checksums are kept, as chunk offset to
// payload size.
SavedFacts saved_facts(ByteView saved) {
    SavedFacts facts;
    for (const BankChunkChecksum& chunk : scan_bank_chunk_checksums(saved))
        if (!chunk.matches()) facts.wrong_checksums[chunk.chunk_offset] = chunk.payload_size;
    read_layout(saved, facts);
    return facts;
}

// Stops at the first entry with a truthy member under one of SET_LIST_KEYS. Present but empty
// lists do not count, nor do entries whose "resolved" is absent or not an object.
bool recipe_touches_set_lists(const Json& recipe) {
    for (const Json& entry : entries_of(recipe)) {
        if (!entry.is_object()) continue;
        auto resolved = entry.find("resolved");
        if (resolved == entry.end() || !resolved->is_object()) continue;
        for (std::string_view key : SET_LIST_KEYS) {
            auto member = resolved->find(std::string(key));
            if (member != resolved->end() && json_truthy(*member)) return true;
        }
    }
    return false;
}

TidyOutput apply_recipe_files(ByteView original, std::optional<ByteView> companion, const Json& recipe,
                              bool check_sources, const SettleHelp& help) {
    if (check_sources) {
        // The companion goes to the drift check only if the recipe recorded a digest for it;
        // without one it is withheld there, though it is still passed on to the replay.
        const bool companion_recorded = !text_member(recipe, "companionSha256").empty();
        check_drift(recipe, original, companion_recorded ? companion : std::nullopt);
    }
    return settle_recipe_files(original, companion, recipe, applied_state(original, companion, recipe), help);
}

// Works on copies, so the saved views stay as they were for the later comparison. The steps run in
// recipe order on the same buffers and share one ApplyChain, so each step starts from what the
// earlier ones left.
FileBuffers applied_state(ByteView original, std::optional<ByteView> companion, const Json& recipe) {
    FileBuffers buffers;
    buffers[std::string(ref_index::PRIMARY)] = original.to_bytes();
    if (companion) buffers[std::string(ref_index::COMPANION)] = companion->to_bytes();
    ApplyChain chain;
    for (const Json& entry : entries_of(recipe)) apply_resolution(buffers, resolution_of(entry), chain);
    return buffers;
}

// Takes the buffers by value and moves the results out of them. A role lacking either its buffer
// or its saved bytes is passed over.
TidyOutput settle_recipe_files(ByteView original, std::optional<ByteView> companion, const Json& recipe,
                               FileBuffers buffers, SettleHelp help) {
    TidyOutput output;
    for (const Json& entry : entries_of(recipe)) output.notes.push_back(note_of(entry));
    const std::tuple<std::string_view, std::optional<ByteView>, const SavedFacts*> roles[] = {
        {ref_index::PRIMARY, original, help.primary}, {ref_index::COMPANION, companion, help.companion}};
    for (const auto& [role, saved, known] : roles) {
        auto found = buffers.find(std::string(role));
        if (found == buffers.end() || !saved) continue;
        Bytes& changed = found->second;
        // A file the recipe left alone skips the repair and the checks, so checksums that were
        // wrong stay as saved. The caller's primary inventory is not filled in that case either.
        if (ByteView(changed) != *saved) {
            std::optional<SavedFacts> read;
            // Facts the caller already has save a second scan. Otherwise they are read into the
            // optional declared outside this line, which keeps the reference valid for the calls
            // below.
            const SavedFacts& facts = known ? *known : read.emplace(saved_facts(*saved));
            repair_checksums(changed, *saved, facts);
            refuse_unsettled(
                settled_problems(changed, *saved, facts, role == ref_index::PRIMARY ? help.primary_inventory : nullptr));
        }
        if (role == ref_index::PRIMARY) output.primary = std::move(changed);
        else output.companion = std::move(changed);
    }
    return output;
}

Bytes apply_recipe(ByteView original, const Json& recipe) {
    return apply_recipe_files(original, std::nullopt, recipe).primary;
}

fs::path tidied_copy_folder() { return own_folder(OwnFolder::Cache, {.below = TIDIED_FOLDER}).folder().shown(); }

std::size_t trim_tidied_copies() noexcept {
    try {
        // Nothing made for a trim: a cache that is not there holds nothing to trim.
        const std::optional<Dir> cache = own_folder(OwnFolder::Cache, {.make = false}).if_there();
        const std::optional<Dir> folder = cache ? cache->folder_if_there(std::string(TIDIED_FOLDER)) : std::nullopt;
        if (!folder) return 0;
        // The name part must match the one tidied_copy puts into its file names. The bounds work
        // out as 4, 604,800 seconds (a week) and 524,288,000 bytes (500 MiB).
        return trim_cached_copies_at(*folder, "-tidied-",
                                     CachedCopiesBound{4, std::chrono::seconds(7 * 24 * 3600), 500ull << 20});
    } catch (...) {
        // The function is noexcept, so a failed trim reports 0 like an empty one and never
        // disturbs the caller.
        return 0;
    }
}

std::string tidied_copy(const fs::path& source_pcg, const Json& recipe, bool lists_only, const SetRef& set) {
    std::string digest;
    try {
        digest = sha256_path(source_pcg, set_ref_for(set, source_pcg));
    } catch (const std::exception& fault) {
        // Only operating system errors and file refusals are reworded as a TidyError; other
        // exceptions pass through unchanged.
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        if (is_out_of_open_files(fault)) throw;  // the computer's, not the set's
        fail_with_cause("We could not read the set's file: ", fault);
    }
    // Compared before a copy is looked for, so a source that has changed is refused even when a
    // finished copy exists. A recipe without "sourceSha256" reads as empty text and is refused
    // too.
    if (digest != text_member(recipe, "sourceSha256")) throw TidyDrift(drift_message(recipe));
    if (!lists_only && replaces_a_sample(recipe)) throw TidyError(std::string(EDIT_SAMPLES_MESSAGE));

    // A source "Stage.PCG" with a recipe digest beginning 0123456789abcdef gives
    // "Stage-tidied-0123456789abcdef.PCG". The stem is part of the name, so the same recipe on a
    // renamed source makes another copy.
    const std::string name = source_pcg.stem().string() + "-tidied-" + recipe_digest(recipe).substr(0, 16) + ".PCG";
    fs::path copy;
    try {
        // The folder of tidied copies held once, in the cache folder: the copy is
        // looked for and written through its descriptor, no link followed.
        const Dir folder = own_folder(OwnFolder::Cache, {.below = TIDIED_FOLDER}).folder();
        copy = folder.shown_for(name);
        // A regular file under this name is returned at once, without reading the companion or
        // replaying the recipe. Another kind of entry is not taken for a copy.
        if (const std::optional<struct stat> there = folder.entry(name); there && S_ISREG(there->st_mode))
            return copy.string();
        const std::string companion_sha = text_member(recipe, "companionSha256");
        const std::string companion_path = text_member(recipe, "companionPcg");
        std::optional<Bytes> companion;
        if (!companion_sha.empty() && recipe_touches_set_lists(recipe)) {
            companion = read_set_file(set_ref_for(set, companion_path), companion_path, SetFileKind::Pcg);
            // The digest is taken from the very bytes that will be used, not from a second read of
            // the path.
            if (sha256_bytes(ByteView(*companion)) != companion_sha) throw TidyDrift(drift_message(recipe));
        }
        const Bytes primary = read_set_file(set_ref_for(set, source_pcg), source_pcg, SetFileKind::Pcg);
        TidyOutput output = apply_recipe_files(ByteView(primary),
                                               companion ? std::optional<ByteView>(ByteView(*companion)) : std::nullopt,
                                               recipe, false);
        // Just one path is returned, so a recipe that would also alter the companion is refused
        // here, before anything is written.
        if (companion && output.companion != companion)
            throw TidyError(std::string(is_tidy_only(recipe) ? COMPANION_MESSAGE : EDIT_COMPANION_MESSAGE));
        // Only a whole file ever stands under the copy's name.
        write_whole(folder, name, ByteView(output.primary), {.mode = 0600});
    } catch (const TidyError&) {
        // These messages are already worded for the user and go on without the prefix that the
        // next handler adds.
        throw;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        if (is_out_of_open_files(fault)) throw;  // the computer's, not the set's
        fail_with_cause("We could not prepare your tidied set: ", fault);
    }
    return copy.string();
}

}  // namespace quorvex::set_tidying
