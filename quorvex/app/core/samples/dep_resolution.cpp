#include "core/samples/dep_resolution.hpp"
#include "core/samples/set_file_looks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <string_view>
#include <tuple>

#include "core/samples/bank_directory.hpp"
#include "core/platform/exi_zone_map.hpp"
#include "parsers/file_catalog.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "core/objects/object_carrying.hpp"
#include "parsers/rename_copying.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/sets/scanner.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/parse_records.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"
#include "files/names/name_parts.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace dep_resolution_detail {

namespace {

constexpr const char* RESOLVER_LOGGER = "brindle.engine.resolver";
constexpr std::string_view KORG_MARKER = "KORG";
constexpr int MAX_ALIAS_DEPTH = 4;
constexpr std::size_t DUDERU_PROGRAM_SIZE = 4960;
constexpr std::size_t NAUTILUS_PROGRAM_SIZE = 4954;

Logger& resolver_log() {
    static Logger& logger = get_logger(RESOLVER_LOGGER);  // one object per name for the process
    return logger;
}

// --- small text and path helpers -------------------------------------------------------------

bool contains_marker(ByteView bytes, std::string_view marker) { return as_text(bytes).find(marker) != std::string_view::npos; }

std::string first_non_empty(std::initializer_list<const std::string*> values) {
    for (const std::string* value : values)
        if (!value->empty()) return *value;
    return {};
}

// A decimal whole number with an optional sign.
std::optional<std::int64_t> signed_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_ascii_digits(text)) return std::nullopt;
    std::optional<std::int64_t> value = digits_value(text);
    if (!value) return std::nullopt;
    return negative ? -*value : *value;
}

std::string padded3(std::int64_t number) {
    std::string digits = std::to_string(number);
    if (number >= 0 && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

std::string percent(double score) { return format_fixed(score * 100.0, 0) + "%"; }

// The path made absolute, as lower-cased text: how the resolution tells whether two path texts
// name one file.
std::string resolved_key(const std::string& path) { return lower_unicode(lexical_whole_path(path)); }

// Whether anything stands at `set`'s file `path`, looked at beneath the folder held for the set.
bool exists_quietly(const SetRef& set, const fs::path& path) { return set_entry_stands(set, path); }

// The .KSF files (any case) that stand in a set's sample folder as regular files, in listing
// order, listed beneath the set's folder held: a link, a folder or a pipe named like a sample is
// none of the folder's samples. None when no such folder stands or it cannot be listed; the
// computer's faults (out of open files or memory, a read error) are thrown, never taken for a
// folder without samples.
std::vector<fs::path> ksf_files_standing(const SetRef& set, const fs::path& folder) {
    const std::optional<Dir> held = open_set_folder_below(set, folder);
    if (!held) return {};
    return ksf_files_in(*held, folder);
}

// The .KSF files of a set's sample folder (ksf_files_standing), sorted by lower-cased file name,
// listing order kept among equals.
std::vector<fs::path> sorted_ksf_entries(const SetRef& set, const fs::path& folder) {
    std::vector<fs::path> entries = ksf_files_standing(set, folder);
    std::vector<std::pair<std::string, fs::path>> keyed;
    keyed.reserve(entries.size());
    for (fs::path& entry : entries) keyed.emplace_back(lower_unicode(entry.filename().string()), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    out.reserve(keyed.size());
    for (auto& [key, path] : keyed) out.push_back(std::move(path));
    return out;
}

bool folder_has_ksf(const SetRef& set, const fs::path& folder) { return !ksf_files_standing(set, folder).empty(); }

// --- donor .PCG cache ------------------------------------------------------------------------

// The bytes are the ones held in common (read_shared_set_file): while a set is loaded here, the
// export's other readers of it take them instead of reading the file again.
struct LoadedPcg {
    std::shared_ptr<const PcgInventory> inventory;
    std::shared_ptr<const Bytes> bytes;
};

// A .PCG loaded in a run, with the identity of the descriptor its bytes came from.
struct RunPcg {
    FileIdentity identity;
    std::shared_ptr<const LoadedPcg> loaded;
};

// What one resolution run found once for all its sounds, by set id (and file): each set's samples
// by number, its scripts' facts and .KMP order, its loaded .PCG files. The run asks them of every
// sound of a set, which would otherwise read and parse the set's files again. A .PCG or the scripts
// are answered for only while a look at each file (at the scripts, one a sound) gives the identity
// it was read with, and kept only when the
// read stood still and the file has settled (file_has_settled): a set saved again during the run
// is read again, and a read that moved is used for its answer alone.
struct ScriptFacts;
// A set's .KMP records in its scripts' order, as positions in the list they were worked out from,
// with what they hold for: that list, the script list and the scripts' version.
struct RunKmpOrder {
    const std::vector<FileRecord>* kmps = nullptr;
    std::size_t kmp_count = 0;
    const std::vector<FileRecord>* scripts = nullptr;
    std::size_t script_count = 0;
    std::shared_ptr<const ScriptFacts> facts;
    std::vector<std::size_t> order;
};
// A set's scripts' facts the run found, with the sound whose resolution last looked at the
// scripts and the list of them it looked by.
struct RunFacts {
    std::shared_ptr<const ScriptFacts> facts;
    std::uint64_t sound = 0;
    const std::vector<FileRecord>* scripts = nullptr;
};
struct ResolutionRun {
    std::map<std::string, std::shared_ptr<const kit_sample_refs::DonorSamples>> samples;
    std::map<std::string, RunFacts> facts;
    std::map<std::pair<std::string, std::string>, RunPcg> pcgs;
    // By the set record asked about: another record of the same set (the export's copy of the
    // project) is given positions in its own list, never another's.
    std::map<const DonorRecord*, RunKmpOrder> kmp_orders;
    // The sound being resolved, from 1: its passes take one look at its set's scripts.
    std::uint64_t sound = 0;
};
ResolutionRun*& resolution_run() {
    thread_local ResolutionRun* run = nullptr;
    return run;
}

// The identity the descriptor the bytes were read from gave, beneath the set's held folder.
using PcgKey = FileIdentity;

struct LoadedEntry {
    PcgKey key;
    std::string path;  // as it was asked for, to let an older version of it go
    std::shared_ptr<const LoadedPcg> loaded;
};

// Newest first, a few sets: each holds a whole set file and its inventory.
constexpr std::size_t LOADED_PCGS_KEPT = 3;

// The loaded sets and the script facts are kept for the process, for whichever thread asks: each
// under its own lock, handed out as shared entries that outlive their replacement.
std::mutex pcg_cache_lock;
std::list<LoadedEntry>& pcg_cache() {
    static std::list<LoadedEntry> cache;
    return cache;
}

std::atomic<std::uint64_t>& pcg_load_count() {
    static std::atomic<std::uint64_t> count = 0;
    return count;
}

// The .PCG loaded, with the identity its bytes were read with (none when it moved while read).
struct PcgRead {
    std::shared_ptr<const LoadedPcg> loaded;
    std::optional<FileIdentity> identity;
};

PcgRead load_pcg_kept(const SetRef& set, const std::string& path, const std::optional<FileIdentity>& now);

// The run's .PCG for `path` of `set` while the file is the one it was read from, `now` its identity.
std::shared_ptr<const LoadedPcg> run_pcg(const ResolutionRun& run, const SetRef& set, const std::string& path,
                                         const std::optional<FileIdentity>& now) {
    if (!now) return nullptr;
    const auto hit = run.pcgs.find({set.set_id, path});
    return hit != run.pcgs.end() && hit->second.identity == *now ? hit->second.loaded : nullptr;
}

std::shared_ptr<const LoadedPcg> load_pcg(const SetRef& set, const std::string& path) {
    // Found again by the identity a look beneath the set's held folder gives: a folder put at the
    // set's name since gives none, and the read is refused.
    const std::optional<FileIdentity> now = set_file_identity(set, path);
    ResolutionRun* run = resolution_run();
    if (!run) return load_pcg_kept(set, path, now).loaded;
    if (std::shared_ptr<const LoadedPcg> kept = run_pcg(*run, set, path, now)) return kept;
    PcgRead read = load_pcg_kept(set, path, now);
    if (read.identity && file_has_settled(*read.identity))
        run->pcgs.insert_or_assign({set.set_id, path}, RunPcg{*read.identity, read.loaded});
    else
        run->pcgs.erase({set.set_id, path});
    return read.loaded;
}

PcgRead load_pcg_kept(const SetRef& set, const std::string& path, const std::optional<FileIdentity>& now) {
    auto& cache = pcg_cache();
    // A file whose times cannot show a rewrite in place is read as it is now, never from the cache.
    if (now && !identity_cannot_tell_a_rewrite(*now)) {
        const std::lock_guard<std::mutex> guard(pcg_cache_lock);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->key != *now) continue;
            cache.splice(cache.begin(), cache, it);
            return {cache.front().loaded, *now};
        }
    }
    const SetFileRead read = read_set_file_once(set, path, SetFileKind::Pcg);
    auto loaded = std::make_shared<LoadedPcg>();
    loaded->bytes = read.bytes;
    loaded->inventory = shared_pcg_inventory_bytes(loaded->bytes, path);
    ++pcg_load_count();
    if (!read.identity) return {loaded, std::nullopt};  // changed while it was read: not kept
    if (identity_cannot_tell_a_rewrite(*read.identity)) return {loaded, read.identity};
    const std::lock_guard<std::mutex> guard(pcg_cache_lock);
    // One entry per file: an older size or time of the file asked for so goes.
    cache.remove_if([&](const LoadedEntry& entry) { return entry.path == path; });
    cache.push_front({*read.identity, path, loaded});
    if (cache.size() > LOADED_PCGS_KEPT) cache.pop_back();
    return {loaded, read.identity};
}

std::shared_ptr<const LoadedPcg> pcg_for_donor(const DonorRecord& donor, const std::string& path) {
    const SetRef set = set_ref_for(donor, path);
    // Loaded in this run and standing as it was read, it stands now.
    if (ResolutionRun* run = resolution_run())
        if (std::shared_ptr<const LoadedPcg> kept = run_pcg(*run, set, path, set_file_identity(set, path))) return kept;
    if (!exists_quietly(set, path)) return nullptr;
    return load_pcg(set, path);
}

std::optional<Bytes> program_blob_at(const PcgInventory& inventory, ByteView bytes, std::int64_t device_bank_id,
                                     std::int64_t slot) {
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", device_bank_id);
    if (bank == nullptr) return std::nullopt;
    if (slot < 0 || static_cast<std::size_t>(slot) >= bank->slots.size()) return std::nullopt;
    const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(slot)];
    if (record.offset < 0 || bank->object_size < 0) return std::nullopt;
    return bytes.sub(static_cast<std::size_t>(record.offset), static_cast<std::size_t>(bank->object_size)).to_bytes();
}

std::optional<std::size_t> oscillator_mode_offset(std::size_t size) {
    if (size == DUDERU_PROGRAM_SIZE) return 2562;
    if (size == NAUTILUS_PROGRAM_SIZE) return 2556;
    return std::nullopt;
}

// What the set's scripts say (its UserBank uuid and multisamples), worked out once per version of
// the scripts rather than once per sound and pass. Each ask reads the scripts once beneath the
// set's held folder and is answered from those bytes: the facts are kept under the identities of
// the descriptors the bytes came from, and the bytes are held so a later read of an unchanged
// script takes them again instead of reading it.
struct ScriptFacts {
    std::vector<std::optional<FileIdentity>> stamp;
    bool steady = false;  // no script changed while it was read: the stamp names these bytes
    std::vector<std::shared_ptr<const Bytes>> held;
    std::optional<std::string> uuid;
    BankDirectory index;
};

std::mutex script_facts_lock;

std::shared_ptr<const ScriptFacts> script_facts_kept(const DonorRecord& donor);

// Whether the run may answer for the scripts from `facts`: they stood still while read, each has
// settled, and each is still the file it was read from.
bool facts_stand(const ScriptFacts& facts, const DonorRecord& donor) {
    if (!facts.steady || facts.stamp.size() != donor.ksc_files.size()) return false;
    const SetRef set = set_ref_of(donor);
    for (std::size_t i = 0; i < facts.stamp.size(); ++i)
        if (set_file_identity(set, donor.ksc_files[i].path) != facts.stamp[i]) return false;
    return true;
}

bool facts_settled(const ScriptFacts& facts) {
    return facts.steady && std::all_of(facts.stamp.begin(), facts.stamp.end(), [](const auto& identity) {
               return !identity || file_has_settled(*identity);
           });
}

std::shared_ptr<const ScriptFacts> script_facts(const DonorRecord& donor) {
    ResolutionRun* run = resolution_run();
    if (!run) return script_facts_kept(donor);
    const std::vector<FileRecord>* scripts = &donor.ksc_files.list();
    if (const auto hit = run->facts.find(donor.id); hit != run->facts.end()) {
        RunFacts& kept = hit->second;
        const bool looked = kept.sound == run->sound && kept.scripts == scripts;
        if ((looked && kept.facts->stamp.size() == scripts->size()) || facts_stand(*kept.facts, donor)) {
            kept.sound = run->sound;
            kept.scripts = scripts;
            return kept.facts;
        }
    }
    std::shared_ptr<const ScriptFacts> facts = script_facts_kept(donor);
    if (facts_settled(*facts)) run->facts.insert_or_assign(donor.id, RunFacts{facts, run->sound, scripts});
    else run->facts.erase(donor.id);
    return facts;
}

std::shared_ptr<const ScriptFacts> script_facts_kept(const DonorRecord& donor) {
    static std::map<std::string, std::shared_ptr<const ScriptFacts>> cache;
    std::vector<ReadScript> scripts;
    std::vector<std::optional<FileIdentity>> stamp;
    const SetRef set = set_ref_of(donor);
    for (const FileRecord& record : donor.ksc_files) {
        scripts.push_back(read_script_once(set, record.path));
        stamp.push_back(scripts.back().identity);
    }
    // A script that changed while it was read is no version to keep the facts under.
    // On a FAT or exFAT drive a same-size rewrite within the time granule keeps a script's identity:
    // facts of such a script are worked out again from the bytes just read.
    const bool steady = std::all_of(scripts.begin(), scripts.end(), [](const ReadScript& script) {
        return !script.bytes || (script.identity && !identity_cannot_tell_a_rewrite(*script.identity));
    });
    {
        const std::lock_guard<std::mutex> guard(script_facts_lock);
        auto hit = cache.find(donor.id);
        if (hit != cache.end() && steady && hit->second->steady && hit->second->stamp == stamp) return hit->second;
    }
    auto facts = std::make_shared<ScriptFacts>();
    facts->stamp = std::move(stamp);
    facts->steady = steady;
    for (const ReadScript& script : scripts) facts->held.push_back(script.bytes);
    facts->uuid = hd1_ms_decoding::own_bank_uuid_in(scripts);
    facts->index = BankDirectory::from_scripts(scripts);
    const std::lock_guard<std::mutex> guard(script_facts_lock);
    cache.insert_or_assign(donor.id, facts);
    return facts;
}

}  // namespace

// --- shared record tests ---------------------------------------------------------------------

std::uint64_t pcg_loads() noexcept { return pcg_load_count(); }

std::optional<std::string> donor_userbank_uuid(const DonorRecord& donor) { return script_facts(donor)->uuid; }

std::vector<const FileRecord*> ordered_kmp_records(const DonorRecord& donor) {
    ResolutionRun* run = resolution_run();
    if (!run) return kmp_records_in_script_order(donor);
    // The scripts' version is the one the run's other passes take: a script saved again since the
    // order was worked out gives another, and the order is worked out again. A primary script
    // that is none of the set's recorded scripts is read each time.
    const auto facts = unless_set_file_fault([&] { return script_facts(donor); });
    const auto primary = donor.set_layout.is_object() ? donor.set_layout.find("primary_ksc") : donor.set_layout.end();
    const bool recorded = primary == donor.set_layout.end() || !primary->is_string() || primary->get<std::string>().empty() ||
                          std::any_of(donor.ksc_files.begin(), donor.ksc_files.end(),
                                      [&](const FileRecord& script) { return script.path == primary->get<std::string>(); });
    if (!facts || !recorded) return kmp_records_in_script_order(donor);
    const std::vector<FileRecord>& kmps = donor.kmp_files.list();
    const std::vector<FileRecord>& scripts = donor.ksc_files.list();
    RunKmpOrder& kept = run->kmp_orders[&donor];
    if (kept.facts != *facts || kept.kmps != &kmps || kept.kmp_count != kmps.size() || kept.scripts != &scripts ||
        kept.script_count != scripts.size()) {
        kept = RunKmpOrder{&kmps, kmps.size(), &scripts, scripts.size(), *facts, {}};
        for (const FileRecord* record : kmp_records_in_script_order(donor))
            kept.order.push_back(static_cast<std::size_t>(record - kmps.data()));
    }
    std::vector<const FileRecord*> ordered;
    ordered.reserve(kept.order.size());
    for (std::size_t at : kept.order) ordered.push_back(&kmps[at]);
    return ordered;
}

std::optional<std::array<std::uint8_t, 16>> uuid_bytes(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return hd1_ms_decoding::parse_uuid(value);
}

bool names_own_bank(ByteView bytes, std::string_view uuid) {
    std::optional<std::array<std::uint8_t, 16>> field = uuid_bytes(uuid);
    if (!field) return false;
    std::string_view haystack = as_text(bytes);
    std::string own(field->begin(), field->end());
    if (haystack.find(own) != std::string_view::npos) return true;
    own.back() = static_cast<char>(static_cast<std::uint8_t>(own.back()) + 1);
    return haystack.find(own) != std::string_view::npos;
}

std::set<int> scan_blob_ms_indices(ByteView bytes) {
    std::set<int> numbers;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) numbers.insert(bytes.u16_le(at));
    return numbers;
}

bool plays_no_user_samples(ByteView program_blob) {
    std::optional<std::size_t> mode_at = oscillator_mode_offset(program_blob.size());
    if (!mode_at) return false;
    if ((program_blob.u8(*mode_at) & 0x07) != 3) return false;
    if (contains_marker(program_blob, KORG_MARKER)) return false;
    return playing_exi_zones(program_blob).empty();
}

bool plays_sampling_zero(ByteView program_blob) {
    std::optional<std::size_t> mode_at = oscillator_mode_offset(program_blob.size());
    if (!mode_at) return false;
    int mode = program_blob.u8(*mode_at) & 0x07;
    if (mode != 0 && mode != 1) return false;
    std::vector<std::size_t> zones = sample_program_output::zone_offsets(program_blob.size());
    if (mode == 0) zones.resize(zones.size() / 2);
    const auto& sampling = sample_program_output::SAMPLING_FIELD;
    for (std::size_t f : zones) {
        if (f == 0 || !program_blob.contains(f - 1, 20)) continue;
        if (program_blob.u8(f - 1) != 1) continue;
        if (!std::equal(sampling.begin(), sampling.end(), program_blob.data() + f)) continue;
        if (program_blob.u8(f + 17) != 0 || (program_blob.u8(f + 18) & 0x3F) != 0) continue;
        return true;
    }
    return false;
}

std::optional<Bytes> patch_pcg_object_bytes(const DonorRecord& donor, const PatchSelection& patch) {
    std::string pcg_path = patch.source_pcg_path;
    if (pcg_path.empty() && donor.set_layout.is_object()) {
        auto primary = donor.set_layout.find("primary_pcg");
        if (primary != donor.set_layout.end() && primary->is_string()) pcg_path = primary->get<std::string>();
    }
    if (pcg_path.empty()) pcg_path = primary_pcg_path(donor);
    if (pcg_path.empty()) return std::nullopt;
    std::string bank_text = strip_unicode(patch.source_reference_bank);
    std::string slot_text = strip_unicode(patch.source_reference_slot);
    if (slot_text.empty()) slot_text = strip_unicode(patch.slot);
    if (bank_text.empty() || slot_text.empty()) return std::nullopt;
    std::shared_ptr<const LoadedPcg> loaded = pcg_for_donor(donor, pcg_path);
    if (!loaded) return std::nullopt;
    const PcgBankMap* bank = nullptr;
    for (const PcgBankMap& candidate : loaded->inventory->bank_maps) {
        if (candidate.label == bank_text) {
            bank = &candidate;
            break;
        }
    }
    if (bank == nullptr) return std::nullopt;
    std::optional<std::int64_t> slot = signed_integer(slot_text);
    if (!slot || *slot < 0 || static_cast<std::size_t>(*slot) >= bank->slots.size()) return std::nullopt;
    const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(*slot)];
    if (record.offset < 0 || record.size < 0) return std::nullopt;
    return ByteView(*loaded->bytes).sub(static_cast<std::size_t>(record.offset), static_cast<std::size_t>(record.size)).to_bytes();
}

// --- KSF aliases -----------------------------------------------------------------------------

namespace {

// The one .KSF of the set with that file name (identical copies count as one); none otherwise.
std::optional<std::string> one_ksf_named(const DonorRecord& donor, const std::string& target) {
    const std::string wanted = lower_unicode(target);
    std::vector<fs::path> paths;
    for (const FileRecord& record : donor.ksf_files) {
        if (lower_unicode(record.name) != wanted || !exists_quietly(set_ref_for(donor, record.path), record.path)) continue;
        fs::path path(record.path);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) return std::nullopt;
    if (paths.size() == 1) return paths.front().string();
    const SetRef set = set_ref_of(donor);
    std::optional<bool> identical = unless_set_file_fault([&] {
        Bytes first = read_set_file(set, paths.front(), SetFileKind::Ksf);
        for (std::size_t i = 1; i < paths.size(); ++i) {
            const std::optional<struct stat> info = set_file_status_or_fault(set, paths[i]);
            if (!info || static_cast<std::uint64_t>(info->st_size) != first.size()) return false;
            if (read_set_file(set, paths[i], SetFileKind::Ksf) != first) return false;
        }
        return true;
    });
    if (identical && *identical) return paths.front().string();
    log_event(resolver_log(), "ksf_alias_ambiguous",
              Json{{"donor", donor.name}, {"target", target}, {"matches", paths.size()}});
    return std::nullopt;
}

}  // namespace

Files resolve_ksf_aliases(const DonorRecord& donor, const Files& samples, const std::string& selected_name) {
    std::set<std::string> seen;
    std::vector<std::string> queue;
    for (const ResolvedFile& sample : samples) {
        seen.insert(resolved_key(sample.path));
        queue.push_back(sample.path);
    }
    Files result;
    for (int pass = 0; !queue.empty() && pass < MAX_ALIAS_DEPTH; ++pass) {
        std::vector<std::string> next;
        for (const std::string& path : queue) {
            std::optional<std::string> target_name = ksf_alias_target(path, set_ref_for(donor, path));
            // A name that walks out of the stub's folder could pull files from outside the set.
            if (!target_name || target_name->find_first_of("/\\") != std::string::npos) continue;
            fs::path candidate = fs::path(path).parent_path() / *target_name;
            std::optional<std::string> target;
            if (exists_quietly(set_ref_for(donor, candidate), candidate)) target = candidate.string();
            else target = one_ksf_named(donor, *target_name);
            if (!target || !exists_quietly(set_ref_for(donor, *target), *target)) continue;
            std::string key = resolved_key(*target);
            if (!seen.insert(key).second) continue;
            result.push_back({*target,
                              "KSF alias target: " + file_name_of(path) + " -> " + *target_name +
                                  " (SMF1); required by " + selected_name + ".",
                              "high"});
            next.push_back(*target);
        }
        queue = std::move(next);
    }
    return result;
}

// --- the samples of a .KMP -------------------------------------------------------------------

namespace {

// A set's catalogue is made of its record and where its folder leads: it is kept for the set's id,
// the count of its records and the identity of the folder held for it (fstat of that descriptor),
// so a folder put at the set's name since makes it afresh.
struct KeptCatalog {
    std::size_t count = 0;
    FileIdentity folder;
    std::shared_ptr<const FileCatalog> catalog;
};
std::mutex catalog_lock;
std::map<std::string, KeptCatalog>& file_catalog_cache() {
    static std::map<std::string, KeptCatalog> cache;
    return cache;
}

std::shared_ptr<const FileCatalog> donor_file_catalog(const DonorRecord& donor) {
    const std::size_t count = donor.all_records().size();
    const std::optional<FileIdentity> folder = set_folder_identity(set_ref_of(donor));
    if (folder) {
        std::lock_guard<std::mutex> guard(catalog_lock);
        auto& cache = file_catalog_cache();
        auto hit = cache.find(donor.id);
        if (hit != cache.end() && hit->second.count == count && hit->second.folder == *folder) return hit->second.catalog;
    }
    auto catalog = std::make_shared<const FileCatalog>(FileCatalog::from_donor_record(donor));
    if (folder) {
        std::lock_guard<std::mutex> guard(catalog_lock);
        file_catalog_cache()[donor.id] = KeptCatalog{count, *folder, catalog};
    }
    return catalog;
}

// Parsed .KMP reports are kept while each file is unchanged, as alias targets are: every export
// and every state of the set asks them of thousands of samples. Workers of one request may ask
// at once.
std::mutex kmp_answers_lock;
FileAnswers<Json>& kmp_answers() {
    static FileAnswers<Json> answers;
    return answers;
}

const Json* kmp_report(const DonorRecord& donor, const FileRecord& kmp) {
    const std::string wanted = report_path_text(kmp.path);
    for (const Json& report : donor.parse_reports) {
        if (!report.is_object()) continue;
        auto parser = report.find("parser");
        if (parser == report.end() || !parser->is_string() || parser->get<std::string>() != "kmp") continue;
        auto file_path = report.find("file_path");
        std::string text = file_path != report.end() && file_path->is_string() ? file_path->get<std::string>() : "";
        if (report_path_text(text) == wanted) return &report;
    }
    return nullptr;
}

// Whether the .KMP `left` of the set `left_set` holds the same bytes as `right` of `right_set`.
bool same_kmp(const DonorRecord& left_set, const FileRecord& left, const DonorRecord& right_set, const FileRecord& right) {
    const SetRef left_ref = set_ref_of(left_set);
    const SetRef right_ref = set_ref_of(right_set);
    const std::filesystem::path left_name = name_in_set(left_set, left);
    const std::filesystem::path right_name = name_in_set(right_set, right);
    const std::optional<struct stat> left_info = set_file_status_or_fault(left_ref, left_name);
    if (!left_info) return false;
    const std::optional<struct stat> right_info = set_file_status_or_fault(right_ref, right_name);
    if (!right_info || left_info->st_size != right_info->st_size) return false;
    std::optional<bool> same = unless_set_file_fault([&] {
        return read_set_file(left_ref, left_name, SetFileKind::Kmp) == read_set_file(right_ref, right_name, SetFileKind::Kmp);
    });
    return same && *same;
}

bool kmp_folder_has_samples(const DonorRecord& donor, const FileRecord& kmp) {
    const fs::path folder = sample_folder(set_ref_for(donor, kmp.path), kmp.path);
    return folder_has_ksf(set_ref_for(donor, folder), folder);
}

}  // namespace

Files resolve_kmp_ksfs(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                       const std::string& selected_name) {
    Json parsed;
    const Json* report = kmp_report(donor, kmp);
    if (report == nullptr) {
        // The report names files of the set: it holds for one set as it stands, and is kept by the
        // file's name below the set's folder and the identity of the descriptor it was read from.
        const SetRef set = set_ref_of(donor);
        const fs::path name = name_in_set(donor, kmp);
        const std::optional<OpenedSetFile> file = open_set_file_with_identity(set, name, SetFileKind::Kmp);
        const std::optional<FileIdentity> now = file ? std::optional(file->identity) : std::nullopt;
        const std::string key = set_answer_key(set, {std::to_string(donor.all_records().size()), name.string()});
        std::optional<Json> known;
        {
            std::lock_guard<std::mutex> guard(kmp_answers_lock);
            if (const Json* kept = kmp_answers().find(key, now)) known = *kept;
        }
        if (known) {
            parsed = std::move(*known);
        } else {
            std::optional<Bytes> data;
            if (file) data = unless_set_file_fault([&] { return read_whole(file->fd, KMP_MAX_BYTES, kmp.path); });
            if (data) {
                std::shared_ptr<const FileCatalog> catalog = donor_file_catalog(donor);
                DonorScanOptions options;
                options.donor_root = donor.root_path;
                options.donor_record_id = donor.id;
                options.file_catalog = catalog.get();
                parsed = parse_kmp_bytes(ByteView(*data), kmp.path, options).to_json();
                std::lock_guard<std::mutex> guard(kmp_answers_lock);
                kmp_answers().keep(key, now, parsed);
            } else {
                parsed = Json::object();  // unreadable: it names no sample, its folder is looked in
            }
        }
        report = &parsed;
    }
    Files result;
    std::set<std::string> seen;
    auto references = report->find("references");
    if (references != report->end() && references->is_array()) {
        for (const Json& reference : *references) {
            if (!reference.is_object()) continue;
            auto resolved = reference.find("resolved_path");
            if (resolved == reference.end() || !resolved->is_string() || resolved->get<std::string>().empty()) continue;
            const std::string path = resolved->get<std::string>();
            if (!seen.insert(resolved_key(path)).second) continue;
            auto confidence = reference.find("confidence");
            result.push_back({path,
                              "KMP sample reference: " + kmp.name + " -> " + file_name_of(path) + "; required by " +
                                  selected_name + ".",
                              confidence != reference.end() && confidence->is_string() ? confidence->get<std::string>()
                                                                                       : "medium"});
        }
    }
    if (!result.empty()) return result;

    fs::path folder = sample_folder(set_ref_for(donor, kmp.path), kmp.path);
    for (const fs::path& entry : sorted_ksf_entries(set_ref_for(donor, folder), folder))
        result.push_back({entry.string(),
                          "KMP same-name sample folder fallback: " + kmp.name + " -> " +
                              entry.filename().string() + "; required by " + selected_name + ".",
                          "low"});
    if (!result.empty() || project == nullptr) return result;

    for (const DonorRecord& other : project->donor_records) {
        if (&other == &donor || other.id == donor.id) continue;
        for (const FileRecord& candidate : other.kmp_files) {
            if (lower_unicode(candidate.name) != lower_unicode(kmp.name)) continue;
            if (!same_kmp(other, candidate, donor, kmp)) continue;
            fs::path other_folder = fs::path(candidate.path).replace_extension();
            std::vector<fs::path> entries = sorted_ksf_entries(set_ref_for(other, other_folder), other_folder);
            if (entries.empty()) continue;
            for (const fs::path& entry : entries)
                result.push_back({entry.string(),
                                  "KMP sample folder from donor '" + other.name +
                                      "' (this donor's copy lacked samples): " + kmp.name + " -> " +
                                      entry.filename().string() + "; required by " + selected_name + ".",
                                  "low"});
            return result;
        }
    }
    return result;
}

// --- shipping a .KMP -------------------------------------------------------------------------

namespace {

std::optional<std::pair<const FileRecord*, const DonorRecord*>> complete_kmp_from_other_donor(
    const Project& project, const DonorRecord& donor, const FileRecord& kmp) {
    for (const DonorRecord& other : project.donor_records) {
        if (&other == &donor || other.id == donor.id) continue;
        for (const FileRecord& candidate : other.kmp_files) {
            if (lower_unicode(candidate.name) != lower_unicode(kmp.name)) continue;
            if (!kmp_folder_has_samples(other, candidate)) continue;
            if (!same_kmp(other, candidate, donor, kmp)) continue;
            return std::make_pair(&candidate, &other);
        }
    }
    return std::nullopt;
}

const FileRecord* kmp_holding(const DonorRecord& donor, const std::string& ksf_path) {
    const std::string folder = lower_unicode(fs::path(ksf_path).parent_path().string());
    for (const FileRecord& record : donor.kmp_files)
        if (lower_unicode(fs::path(record.path).replace_extension().string()) == folder) return &record;
    return nullptr;
}

// A set's samples by number, kept for the set's id and the identity of the folder held for it
// while its .KSF records name the files read, and every file stands as it was read (one rewritten
// to take another number, or one that could not be read and stands now, makes them read again).
struct KeptSamples {
    FileIdentity folder;
    std::shared_ptr<const kit_sample_refs::DonorSamples> samples;
};
std::mutex donor_samples_lock;
std::map<std::string, KeptSamples>& donor_samples_cache() {
    static std::map<std::string, KeptSamples> cache;
    return cache;
}

// While one lives on a thread, a resolution run is in force there; the outermost counts. Samples
// too fresh to be kept past a run are then read once a run.
class ResolutionRunScope {
public:
    ResolutionRunScope() : installed_(resolution_run() == nullptr) {
        if (installed_) resolution_run() = &run_;
    }
    ~ResolutionRunScope() {
        if (installed_) resolution_run() = nullptr;
    }
    ResolutionRunScope(const ResolutionRunScope&) = delete;
    ResolutionRunScope& operator=(const ResolutionRunScope&) = delete;

private:
    ResolutionRun run_;
    bool installed_;
};

std::shared_ptr<const kit_sample_refs::DonorSamples> donor_samples_read(const DonorRecord& donor, const SetRef& set,
                                                                        const std::vector<std::string>& paths);

// The set's samples by number: those of the run in force, else the kept ones while they stand,
// else read afresh.
std::shared_ptr<const kit_sample_refs::DonorSamples> donor_samples(const DonorRecord& donor) {
    const SetRef set = set_ref_of(donor);
    std::vector<std::string> paths;
    for (const FileRecord& record : donor.ksf_files) paths.push_back(record.path);
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
    ResolutionRun* run = resolution_run();
    if (run)
        if (const auto found = run->samples.find(donor.id); found != run->samples.end() && found->second->paths() == paths)
            return found->second;
    std::shared_ptr<const kit_sample_refs::DonorSamples> samples = donor_samples_read(donor, set, paths);
    if (run) run->samples[donor.id] = samples;
    return samples;
}

std::shared_ptr<const kit_sample_refs::DonorSamples> donor_samples_read(const DonorRecord& donor, const SetRef& set,
                                                                        const std::vector<std::string>& paths) {
    const std::optional<FileIdentity> folder = set_folder_identity(set);
    std::shared_ptr<const kit_sample_refs::DonorSamples> kept;
    if (folder) {
        std::lock_guard<std::mutex> guard(donor_samples_lock);
        auto& cache = donor_samples_cache();
        if (auto hit = cache.find(donor.id);
            hit != cache.end() && hit->second.folder == *folder && hit->second.samples->paths() == paths)
            kept = hit->second.samples;
    }
    if (kept && kept->stands(set)) return kept;
    auto made = std::make_shared<const kit_sample_refs::DonorSamples>(paths, set);
    if (folder && made->settled()) {
        std::lock_guard<std::mutex> guard(donor_samples_lock);
        donor_samples_cache()[donor.id] = KeptSamples{*folder, made};
    }
    return made;
}

}  // namespace

Files ship_kmp_with_samples(const Project* project, const DonorRecord& donor, const FileRecord& kmp,
                            const std::string& selected_name, std::string reason, const std::string& confidence) {
    if (kmp_is_empty_placeholder(set_ref_for(donor, kmp.path), kmp.path)) {
        log_event(resolver_log(), "placeholder_not_shipped",
                  Json{{"donor", donor.name}, {"name", selected_name}, {"file", kmp.name}});
        return {};
    }
    const FileRecord* shipped = &kmp;
    const DonorRecord* from = &donor;
    if (project != nullptr && !kmp_folder_has_samples(donor, kmp)) {
        if (auto completion = complete_kmp_from_other_donor(*project, donor, kmp)) {
            shipped = completion->first;
            from = completion->second;
            reason += " [samples completed from donor '" + from->name + "']";
        }
    }
    Files samples = resolve_kmp_ksfs(project, *from, *shipped, selected_name);
    Files aliases = resolve_ksf_aliases(*from, samples, selected_name);
    Files result;
    result.reserve(1 + samples.size() + aliases.size());
    result.push_back({shipped->path, std::move(reason), confidence});
    result.insert(result.end(), samples.begin(), samples.end());
    result.insert(result.end(), aliases.begin(), aliases.end());
    return result;
}

// --- the user samples one Program plays ------------------------------------------------------

namespace {

using Field = std::array<std::uint8_t, 16>;
using Unresolved = std::vector<std::pair<std::string, std::int64_t>>;
using RecordLookup = std::function<std::optional<Bytes>(std::int64_t)>;

struct ProgramShipping {
    const Project* project = nullptr;
    const DonorRecord& donor;
    const std::string& selected_name;
    const BankDirectory& index;
    bool idle = false;
    Unresolved* unresolved = nullptr;
    Files resolved;
    std::set<std::string> seen;

    void ship(std::int64_t ms, const std::string& kind) {
        const FileRecord* kmp = index.unique_kmp_for_ms(ms, donor.kmp_files);
        if (kmp != nullptr && kmp_is_empty_placeholder(set_ref_for(donor, kmp->path), kmp->path)) return;
        // Multisample 0 is the bank's default; it travels only when it really holds samples.
        if (ms == 0 && (kmp == nullptr || !kmp_folder_has_samples(donor, *kmp))) return;
        if (kmp == nullptr) {
            log_event(resolver_log(), "dependency_multisample_unresolved",
                      Json{{"donor", donor.name}, {"name", selected_name}, {"kind", kind}, {"ms", ms}});
            if (unresolved != nullptr) unresolved->emplace_back(kind, ms);
            return;
        }
        if (!seen.insert(kmp->path).second) return;
        std::string reason = "References " + kind + " MS" + padded3(ms) + " (decoded" + (idle ? ", idle timbre" : "") +
                             "): " + selected_name + " -> " + kmp->name + ".";
        Files files = ship_kmp_with_samples(project, donor, *kmp, selected_name, std::move(reason), "high");
        resolved.insert(resolved.end(), files.begin(), files.end());
    }
};

Files ship_program_user_samples(const Project* project, const DonorRecord& donor, ByteView program_blob,
                                const std::optional<std::string>& uuid, const std::string& selected_name,
                                const BankDirectory& index, bool idle, Unresolved* unresolved,
                                const RecordLookup& wave_sequence, const RecordLookup& kit) {
    ProgramShipping state{project, donor, selected_name, index, idle, unresolved, {}, {}};
    const std::string uuid_text = uuid.value_or("");
    for (int ms : hd1_ms_decoding::decode_userbank_ms_indices(program_blob, uuid_text, true)) state.ship(ms, "UserBank");
    for (int ms : hd1_ms_decoding::decode_bank2_ms_indices(program_blob, uuid_text, true)) state.ship(ms, "sub-bank-2");
    if (plays_sampling_zero(program_blob)) state.ship(0, "sub-bank-2");

    std::optional<Field> own_field = uuid_bytes(uuid_text);
    std::optional<Field> sub2_field;
    if (std::optional<std::string> sub2 = hd1_ms_decoding::subbank2_uuid(uuid_text)) sub2_field = uuid_bytes(*sub2);
    const Field& sampling = kit_sample_refs::SAMPLING_FIELD;
    auto kind_of = [&](const Field& field) -> const char* {
        if (own_field && *own_field == field) return "UserBank";
        if ((sub2_field && *sub2_field == field) || field == sampling) return "sub-bank-2";
        return nullptr;
    };

    for (const ExiZone& zone : playing_exi_zones(program_blob)) {
        if (zone.number == 0) continue;
        if (const char* kind = kind_of(zone.field)) state.ship(zone.number, kind);
    }
    if (wave_sequence) {
        for (std::uint16_t number : waveseq_steps::program_wave_sequence_numbers(program_blob)) {
            std::optional<Bytes> record = wave_sequence(number);
            if (!record) continue;
            for (const waveseq_steps::StepReference& step : waveseq_steps::step_references(ByteView(*record)))
                if (const char* kind = kind_of(step.field)) state.ship(step.number, kind);
        }
    }
    if (kit) {
        std::set<Field> wanted{sampling};
        if (own_field) wanted.insert(*own_field);
        if (sub2_field) wanted.insert(*sub2_field);
        // The set's samples by number found once for every kit sample asked of them: while its
        // files are too fresh to keep the numbers, each ask would read every sample's head again.
        std::shared_ptr<const kit_sample_refs::DonorSamples> samples;
        for (const object_carrying::SetObjectPosition& place : object_carrying::object_positions(program_blob)) {
            if (place.kind != object_carrying::KIT) continue;
            std::optional<Bytes> record = kit(place.position);
            if (!record) continue;
            for (std::uint16_t number : kit_sample_refs::own_sample_numbers(ByteView(*record), wanted)) {
                if (!samples) samples = donor_samples(donor);
                std::optional<std::string> ksf = samples->ksf(number);
                const FileRecord* kmp = ksf ? kmp_holding(donor, *ksf) : nullptr;
                if (kmp == nullptr) {
                    log_event(resolver_log(), "dependency_kit_sample_unresolved",
                              Json{{"donor", donor.name}, {"name", selected_name}, {"sample", number}});
                    if (unresolved != nullptr) unresolved->emplace_back("kit sample", number);
                    continue;
                }
                if (!state.seen.insert(kmp->path).second) continue;
                std::string reason = "Its Drum Kit plays sample " + std::to_string(number) + " (" + file_name_of(*ksf) +
                                     "): " + selected_name + " -> " + kmp->name + ".";
                Files files = ship_kmp_with_samples(project, donor, *kmp, selected_name, std::move(reason), "high");
                state.resolved.insert(state.resolved.end(), files.begin(), files.end());
            }
        }
    }
    return std::move(state.resolved);
}

// Record lookups bound to one loaded .PCG version.
RecordLookup wave_sequence_lookup(const std::shared_ptr<const LoadedPcg>& loaded) {
    return [loaded](std::int64_t number) -> std::optional<Bytes> {
        return waveseq_steps::wave_sequence_at(*loaded->inventory, ByteView(*loaded->bytes), number);
    };
}

RecordLookup kit_lookup(const std::shared_ptr<const LoadedPcg>& loaded) {
    auto offsets = std::make_shared<std::optional<std::vector<waveseq_steps::NumberedRecord>>>();
    return [loaded, offsets](std::int64_t position) -> std::optional<Bytes> {
        if (!*offsets) *offsets = object_carrying::kit_offsets(*loaded->inventory, ByteView(*loaded->bytes));
        return kit_sample_refs::kit_record_from(**offsets, ByteView(*loaded->bytes), position);
    };
}

// The decoded passes' reading of the sound's place: kind, .PCG path, bank and slot texts.
struct SourcePlace {
    std::string kind;
    std::string pcg_path;
    std::string bank;
    std::string slot;
};

SourcePlace source_place(const PatchSelection& patch) {
    SourcePlace place;
    place.kind = lower_unicode(strip_unicode(first_non_empty({&patch.source_reference_type, &patch.type})));
    place.pcg_path = strip_unicode(first_non_empty({&patch.source_pcg_path, &patch.pcg_file}));
    place.bank = strip_unicode(patch.source_reference_bank);
    place.slot = strip_unicode(first_non_empty({&patch.source_reference_slot, &patch.source_set_list_slot}));
    return place;
}

// A record that cannot play this set's samples: no bank marker, no EXi PCM zone, not the set's bank.
bool cannot_play_set_samples(ByteView record, const std::string& uuid) {
    return !contains_marker(record, KORG_MARKER) && playing_exi_zones(record).empty() && !names_own_bank(record, uuid);
}

using Answer = std::pair<Files, bool>;

Answer resolve_via_decoded_program_refs(const Project& project, const DonorRecord& donor, PatchSelection& patch) {
    const Answer give_up{{}, false};
    SourcePlace place = source_place(patch);
    if (place.kind != "program") return give_up;
    if (place.pcg_path.empty() || !all_ascii_digits(place.bank) || !all_ascii_digits(place.slot)) return give_up;
    std::optional<std::string> uuid = donor_userbank_uuid(donor);
    if (!uuid || uuid->empty()) return give_up;
    std::optional<std::shared_ptr<const LoadedPcg>> loaded = unless_set_file_fault([&] { return load_pcg(set_ref_for(donor, place.pcg_path), place.pcg_path); });
    if (!loaded) return give_up;
    std::optional<std::int64_t> bank = digits_value(place.bank);
    std::optional<std::int64_t> slot = digits_value(place.slot);
    if (!bank || !slot) return give_up;
    std::optional<Bytes> record = program_blob_at(*(*loaded)->inventory, ByteView(*(*loaded)->bytes), *bank, *slot);
    if (!record) return give_up;
    if (cannot_play_set_samples(ByteView(*record), *uuid)) return {{}, plays_no_user_samples(ByteView(*record))};
    const std::string selected_name = first_non_empty({&patch.source_reference_name, &patch.name});
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    Unresolved unresolved;
    Files files = ship_program_user_samples(&project, donor, ByteView(*record), uuid, selected_name, index, false,
                                            &unresolved, wave_sequence_lookup(*loaded), kit_lookup(*loaded));
    if (!unresolved.empty()) patch.resolution_status = "samples_missing";
    return {std::move(files), true};
}

Answer resolve_via_decoded_combi_refs(const Project& project, const DonorRecord& donor, PatchSelection& patch) {
    const Answer give_up{{}, false};
    SourcePlace place = source_place(patch);
    if (place.kind != "combination" && place.kind != "combi") return give_up;
    if (place.pcg_path.empty() || !all_ascii_digits(place.bank) || !all_ascii_digits(place.slot)) return give_up;
    std::optional<std::string> uuid = donor_userbank_uuid(donor);
    if (!uuid || uuid->empty()) return give_up;
    std::optional<std::shared_ptr<const LoadedPcg>> loaded = unless_set_file_fault([&] { return load_pcg(set_ref_for(donor, place.pcg_path), place.pcg_path); });
    if (!loaded) return give_up;
    const PcgInventory& inventory = *(*loaded)->inventory;
    const ByteView bytes(*(*loaded)->bytes);
    std::optional<std::int64_t> bank_id = digits_value(place.bank);
    std::optional<std::int64_t> slot = digits_value(place.slot);
    if (!bank_id || !slot) return give_up;
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Combination", *bank_id);
    if (bank == nullptr || static_cast<std::size_t>(*slot) >= bank->slots.size()) return give_up;
    const PcgObjectSlot& slot_record = bank->slots[static_cast<std::size_t>(*slot)];
    if (slot_record.offset < 0 || bank->object_size < 0) return give_up;
    Bytes record = bytes.sub(static_cast<std::size_t>(slot_record.offset), static_cast<std::size_t>(bank->object_size)).to_bytes();

    const std::string selected_name = first_non_empty({&patch.source_reference_name, &patch.name});
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    using Pair = std::pair<std::int64_t, std::int64_t>;
    std::vector<Pair> active_list;
    std::vector<Pair> all;
    if (project.timbre_repoints.is_object() && !project.timbre_repoints.empty()) {
        active_list = effective_program_references(project, place.pcg_path, *bank_id, *slot, ByteView(record), false);
        all = effective_program_references(project, place.pcg_path, *bank_id, *slot, ByteView(record), true);
    } else {
        active_list = hd1_timbre_decoding::combi_program_references(ByteView(record), false);
        all = hd1_timbre_decoding::combi_program_references(ByteView(record), true);
    }
    const std::set<Pair> active(active_list.begin(), active_list.end());
    const RecordLookup waves = wave_sequence_lookup(*loaded);
    const RecordLookup kits = kit_lookup(*loaded);

    Files result;
    std::set<std::string> paths;
    bool settled = false;
    for (const Pair& reference : all) {
        std::optional<Bytes> program = program_blob_at(inventory, bytes, reference.first, reference.second);
        if (!program) continue;
        if (cannot_play_set_samples(ByteView(*program), *uuid)) {
            settled = settled || plays_no_user_samples(ByteView(*program));
            continue;
        }
        settled = true;
        const bool idle = active.count(reference) == 0;
        Unresolved unresolved;
        Files shipped = ship_program_user_samples(&project, donor, ByteView(*program), uuid, selected_name, index, idle,
                                                  &unresolved, waves, kits);
        for (ResolvedFile& file : shipped)
            if (paths.insert(file.path).second) result.push_back(std::move(file));
        if (!unresolved.empty() && !idle) patch.resolution_status = "samples_missing";
    }
    return {std::move(result), settled};
}

}  // namespace

namespace {

std::string selected_or(const PatchSelection& patch, const std::string& fallback) {
    if (!patch.source_reference_name.empty()) return patch.source_reference_name;
    if (!patch.name.empty()) return patch.name;
    return fallback;
}

Files resolve_named_patch_files(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                const std::string& search_name) {
    KmpMatch match = find_kmp_record(donor, search_name);
    if (match.record == nullptr) return {};
    const std::string selected_name = selected_or(patch, search_name);
    return ship_kmp_with_samples(&project, donor, *match.record, selected_name,
                                 match.reason + ": " + selected_name + " -> " + match.record->name, match.confidence);
}

// --- UserBank multisamples -------------------------------------------------------------------

Files resolve_via_userbank_ms_names(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                    const std::vector<std::string>& search_names) {
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    if (index.ms_names.empty()) return {};
    for (const std::string& search_name : search_names) {
        std::optional<BankMatch> match = match_userbank_ms(index, search_name);
        if (!match) continue;
        const FileRecord* kmp = index.unique_kmp_for_ms(match->number, donor.kmp_files);
        if (kmp == nullptr) continue;
        const std::string selected_name = selected_or(patch, search_name);
        std::string reason = "UserBank MS" + padded3(match->number) + " (" + strip_unicode(match->name) + ") match (" +
                             percent(match->score) + "): " + search_name + " -> " + kmp->name;
        return ship_kmp_with_samples(&project, donor, *kmp, selected_name, std::move(reason),
                                     match->score >= 0.8 ? "high" : "medium");
    }
    return {};
}

Files resolve_via_kmp_stem_prefix(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                  const std::vector<std::string>& search_names) {
    for (const std::string& search_name : search_names) {
        std::string normal = normalize_name(search_name);
        if (normal.size() < 4) continue;
        std::vector<std::size_t> lengths = normal.size() >= 5 ? std::vector<std::size_t>{5, 4} : std::vector<std::size_t>{4};
        for (std::size_t length : lengths) {
            const std::string prefix = normal.substr(0, length);
            std::vector<const FileRecord*> found;
            for (const FileRecord& record : donor.kmp_files)
                if (normalize_name(stem_of(record.name)).rfind(prefix, 0) == 0) found.push_back(&record);
            if (found.size() != 1) continue;
            const FileRecord* kmp = found.front();
            return ship_kmp_with_samples(&project, donor, *kmp, selected_or(patch, search_name),
                                         "KMP stem prefix match: " + search_name + " -> " + kmp->name, "medium");
        }
    }
    return {};
}

struct RecordCandidate {
    std::int64_t number;
    std::string name;
    double score;
};

// The UserBank multisamples among the numbers in the sound's record that its names point at: by
// name likeness, then by name tokens, then by instrument keywords; best score first.
std::vector<RecordCandidate> record_candidates(const DonorRecord& donor, const BankDirectory& index,
                                               const std::set<int>& scanned, const std::string& search_name,
                                               const std::vector<std::string>& search_names,
                                               const std::string& token_name, bool combination) {
    using Candidate = RecordCandidate;
    std::vector<Candidate> candidates;
    auto is_candidate = [&](std::int64_t number) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.number == number; });
    };
    for (int number : scanned) {
        const std::string* name = index.name_of(number);
        if (name == nullptr || name->empty() || index.unique_kmp_for_ms(number, donor.kmp_files) == nullptr) continue;
        double score = std::max(best_name_similarity({search_name}, *name), best_name_similarity(search_names, *name));
        if (score >= 0.55) candidates.push_back({number, *name, score});
    }
    for (const BankMatch& match : match_userbank_ms_by_tokens(index, token_name)) {
        if (match.number < 0 || match.number > 0xFFFF || scanned.count(static_cast<int>(match.number)) == 0) continue;
        if (index.unique_kmp_for_ms(match.number, donor.kmp_files) == nullptr || is_candidate(match.number)) continue;
        candidates.push_back({match.number, match.name, match.score});
    }
    std::vector<std::string> keywords = instrument_keywords_for_name(token_name);
    if (!keywords.empty()) {
        for (int number : scanned) {
            if (is_candidate(number)) continue;
            const std::string* name = index.name_of(number);
            if (name == nullptr || name->empty()) continue;
            const std::string upper = upper_unicode(*name);
            bool hit = std::any_of(keywords.begin(), keywords.end(),
                                   [&](const std::string& keyword) { return upper.find(keyword) != std::string::npos; });
            if (!hit || index.unique_kmp_for_ms(number, donor.kmp_files) == nullptr) continue;
            candidates.push_back({number, *name, combination ? 0.65 : 0.6});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    return candidates;
}

Files resolve_via_pcg_userbank_ms(const Project& project, const DonorRecord& donor, const PatchSelection& patch,
                                  const std::vector<std::string>& search_names) {
    std::optional<Bytes> object = patch_pcg_object_bytes(donor, patch);
    if (!object || object->empty()) return {};
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    if (index.ms_names.empty()) return {};
    // Ascending, so that equal scores keep a fixed order.
    const std::set<int> scanned = scan_blob_ms_indices(ByteView(*object));
    if (scanned.empty()) return {};
    const std::string search_name =
        !patch.source_reference_name.empty() ? patch.source_reference_name
        : !patch.name.empty()                ? patch.name
        : !search_names.empty()              ? search_names.front()
                                             : std::string();
    const bool combination = lower_unicode(first_non_empty({&patch.source_reference_type, &patch.type})) == "combination";
    const std::string token_name = !patch.name.empty() ? patch.name : search_name;
    const std::vector<RecordCandidate> candidates =
        record_candidates(donor, index, scanned, search_name, search_names, token_name, combination);

    Files result;
    std::set<std::string> handled;
    std::set<std::string> keys;
    for (const RecordCandidate& candidate : candidates) {
        const FileRecord* kmp = index.unique_kmp_for_ms(candidate.number, donor.kmp_files);
        if (kmp == nullptr) continue;
        if (!handled.insert(resolved_key(kmp->path)).second) continue;
        std::string reason = "PCG UserBank MS" + padded3(candidate.number) + " reference (" + percent(candidate.score) +
                             "): " + strip_unicode(candidate.name) + " -> " + kmp->name + "; required by " +
                             search_name + ".";
        Files shipped = ship_kmp_with_samples(&project, donor, *kmp, search_name, std::move(reason),
                                              candidate.score < 0.85 ? "medium" : "high");
        for (ResolvedFile& file : shipped)
            if (keys.insert(resolved_key(file.path)).second) result.push_back(std::move(file));
    }
    return result;
}

}  // namespace

}  // namespace dep_resolution_detail

// --- one sound -------------------------------------------------------------------------------

using namespace dep_resolution_detail;

std::vector<ResolvedFile> resolve_patch_files(Project& project, DonorRecord& donor, PatchSelection& patch) {
    if (auto [files, done] = resolve_via_decoded_program_refs(project, donor, patch); done) return files;
    if (auto [files, done] = resolve_via_decoded_combi_refs(project, donor, patch); done) return files;
    const std::vector<std::string> names = candidate_search_names(patch);
    for (const std::string& name : names)
        if (Files files = resolve_named_patch_files(project, donor, patch, name); !files.empty()) return files;
    if (Files files = resolve_via_userbank_ms_names(project, donor, patch, names); !files.empty()) return files;
    if (Files files = resolve_via_kmp_stem_prefix(project, donor, patch, names); !files.empty()) return files;
    if (Files files = resolve_via_pcg_userbank_ms(project, donor, patch, names); !files.empty()) return files;
    return {};
}

// --- stamps ----------------------------------------------------------------------------------

namespace {

// Fields that the resolution writes or that only place the sound.
constexpr std::array<std::string_view, 9> NOT_RESOLUTION_INPUTS{
    "id", "target_set_list_index", "target_slot", "target_label", "required_file_paths",
    "required_file_reasons", "required_file_confidences", "resolution_status", "file_hashes"};

std::string render(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json files_stamp(const DonorRecord& donor, const std::vector<FileRecord>& records) {
    Json out = Json::array();
    for (const FileRecord& record : records) {
        try {
            FileIdentity id = set_file_identity_or_throw(set_ref_of(donor), name_in_set(donor, record));
            out.push_back(Json::array({id.device, id.inode, id.size, id.mtime_ns, id.ctime_ns}));
        } catch (const FileError&) {
            out.push_back(Json::array({record.path, -1}));
        } catch (const FilePermissionError&) {
            out.push_back(Json::array({record.path, -1}));
        } catch (const ValueError&) {
            out.push_back(Json::array({record.path, -1}));
        }
    }
    return out;
}

using ListingByName = std::map<std::string, std::string>;  // lower-cased name -> identity text

// A folder of a set's files listed once, beneath the set's folder held, each entry as it stands.
ListingByName list_folder(const DonorRecord& donor, const std::string& folder) {
    ListingByName listing;
    const fs::path named = folder.empty() ? fs::path(".") : fs::path(folder);
    const std::optional<Dir> held = open_set_folder_below(set_ref_for(donor, named), named);
    if (!held) return listing;
    std::vector<HeldEntry> entries;
    try {
        entries = held->list();
    } catch (const FileError& fault) {
        if (is_out_of_open_files(fault)) throw;
        return listing;
    }
    for (const HeldEntry& entry : entries) listing[lower_unicode(entry.name)] = identity_text(identity_of(entry.info));
    return listing;
}

Json sample_files_stamp(const DonorRecord& donor, const std::vector<FileRecord>& records,
                        std::map<std::string, ListingByName>& listings) {
    Json out = Json::array();
    for (const FileRecord& record : records) {
        const std::string& path = record.path;
        std::size_t cut = path.rfind('/');
        std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
        std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        auto listing = listings.find(folder);
        if (listing == listings.end()) listing = listings.emplace(folder, list_folder(donor, folder)).first;
        auto entry = listing->second.find(lower_unicode(name));
        if (entry == listing->second.end()) out.push_back(Json::array({path, -1, -1}));
        else out.push_back(Json::array({path, entry->second}));
    }
    return out;
}

}  // namespace

std::string settled_patch_stamp(const PatchSelection& patch) {
    Json fields = patch_dict(patch);
    std::map<std::string, Json> sorted;
    for (auto it = fields.begin(); it != fields.end(); ++it) sorted.emplace(it.key(), it.value());
    for (std::string_view name : NOT_RESOLUTION_INPUTS) sorted.erase(std::string(name));
    Json out = Json::array();
    for (auto& [key, value] : sorted) out.push_back(Json::array({key, value}));
    return render(out);
}

std::string settled_world_stamp(const Project& project) {
    Json donors = Json::array();
    // One listing per folder for the whole stamp.
    std::map<std::string, ListingByName> listings;
    for (const DonorRecord& donor : project.donor_records)
        donors.push_back(Json::array({donor.id, donor.root_path, files_stamp(donor, donor.pcg_files),
                                      files_stamp(donor, donor.ksc_files), sample_files_stamp(donor, donor.kmp_files, listings),
                                      sample_files_stamp(donor, donor.ksf_files, listings)}));
    Json output = output_dict(project.output);
    output["target_chosen"] = project.output.target_chosen;
    return render(Json::array({donors, project.timbre_repoints, output}));
}

// --- every chosen sound ----------------------------------------------------------------------

namespace {

void append_required_file(PatchSelection& patch, const ResolvedFile& file) {
    if (std::find(patch.required_file_paths.begin(), patch.required_file_paths.end(), file.path) ==
        patch.required_file_paths.end())
        patch.required_file_paths.push_back(file.path);
    patch.required_file_reasons[file.path] = file.reason;
    patch.required_file_confidences[file.path] = file.confidence;
}

constexpr std::size_t LOGGED_FILES = 40;

}  // namespace

namespace {

// Chosen sounds that sit in a target slot and are not library entries, in project order.
std::vector<PatchSelection*> placed_sounds(Project& project) {
    std::vector<PatchSelection*> chosen;
    for (PatchSelection* patch : project.selected_patches())
        if (!patch->target_slot.empty() && lower_unicode(patch->type) != "donor library") chosen.push_back(patch);
    return chosen;
}

// Empties the cache when it belongs to another world stamp.
void prepare_settled(const Project& project, Json& settled) {
    std::string world = settled_world_stamp(project);
    if (!settled.is_object()) settled = Json::object();
    auto kept = settled.find("__world__");
    if (kept != settled.end() && kept->is_string() && kept->get<std::string>() == world) return;
    settled = Json::object();
    settled["__world__"] = std::move(world);
}

bool is_settled(const PatchSelection& patch, const Json& settled) {
    if (patch.resolution_status != "resolved") return false;
    auto kept = settled.find(patch.id);
    return kept != settled.end() && kept->is_string() && kept->get<std::string>() == settled_patch_stamp(patch);
}

// The set's recorded digests of the files the sound now needs.
TextMap digests_of(const DonorRecord& donor, const std::vector<std::string>& paths) {
    std::map<std::string, std::string> digests;
    for (const SharedList<FileRecord>* list : {&donor.kmp_files, &donor.ksf_files})
        for (const FileRecord& record : *list)
            if (record.sha256 && !record.sha256->empty()) digests[record.path] = *record.sha256;
    TextMap hashes;
    for (const std::string& path : paths)
        if (auto digest = digests.find(path); digest != digests.end()) hashes[path] = digest->second;
    return hashes;
}

void log_answer(const PatchSelection& patch, const DonorRecord& donor, const std::vector<ResolvedFile>& files) {
    if (files.empty()) {
        log_event(resolver_log(), "dependency_unresolved",
                  Json{{"slot", patch.target_slot},
                       {"name", patch.name},
                       {"donor", donor.name},
                       {"note", "no user samples referenced (ROM/bank-2 sounds need none)"}});
        return;
    }
    Json logged = Json::array();
    for (std::size_t i = 0; i < files.size() && i < LOGGED_FILES; ++i)
        logged.push_back(Json{{"file", file_name_of(files[i].path)},
                              {"reason", files[i].reason},
                              {"confidence", files[i].confidence}});
    log_event(resolver_log(), "dependency_resolved",
              Json{{"slot", patch.target_slot},
                   {"name", patch.name},
                   {"donor", donor.name},
                   {"fileCount", files.size()},
                   {"files", std::move(logged)}});
}

}  // namespace

struct ResolutionsShared::Kept {
    struct Answer {
        PatchSelection inputs;
        DonorRecord donor;  // the set as it was, its file lists included
        std::vector<ResolvedFile> files;
        bool missing = false;
    };
    std::map<std::string, Answer> answers;
};

namespace {

thread_local ResolutionsShared::Kept* shared_answers = nullptr;

// The sound and its set as recorded; its fields beside the key are compared as they stand.
std::string shared_answer_key(const DonorRecord& donor, const PatchSelection& patch) {
    return patch.id + '\n' + donor.id + '\n' + donor.root_path + '\n' + std::to_string(donor.kmp_files.size()) + ' ' +
           std::to_string(donor.ksf_files.size()) + ' ' + std::to_string(donor.pcg_files.size());
}

// The sound without what its resolution writes and what only places it (the export gives its
// copy's sounds their bank slots before it looks for their files).
PatchSelection resolution_inputs(const PatchSelection& patch) {
    PatchSelection inputs = patch;
    for (std::string* placed : {&inputs.target_set_list_index, &inputs.target_slot, &inputs.target_label,
                                &inputs.target_program_bank, &inputs.target_program_slot, &inputs.target_combi_bank,
                                &inputs.target_combi_slot, &inputs.resolution_status})
        placed->clear();
    inputs.required_file_paths.clear();
    inputs.required_file_reasons = TextMap();
    inputs.required_file_confidences = TextMap();
    inputs.file_hashes = TextMap();
    return inputs;
}

}  // namespace

ResolutionsShared::ResolutionsShared() : kept_(std::make_unique<Kept>()), outer_(shared_answers) {
    shared_answers = kept_.get();
}

ResolutionsShared::~ResolutionsShared() { shared_answers = outer_; }

std::int64_t resolve_selected_patch_files(Project& project, bool overwrite, const ResolutionProgress& progress,
                                          Json* settled) {
    const ResolutionRunScope run;  // each set's samples, scripts and .PCG files found once for the run
    const std::vector<PatchSelection*> chosen = placed_sounds(project);
    const auto total = static_cast<std::int64_t>(chosen.size());
    const bool stamping = settled != nullptr && !overwrite;
    if (stamping) prepare_settled(project, *settled);
    std::int64_t index = 0;
    std::int64_t resolved = 0;
    for (PatchSelection* patch : chosen) {
        ++index;
        if (progress) {
            try {
                progress(index, total, patch->name.empty() ? patch->target_slot : patch->name);
            } catch (const std::exception&) {
                // A failing progress display must not stop the resolution.
            }
        }
        // A list without reasons was set by hand and is never replaced. A found list is kept while
        // its answer is settled: once the set's files change, it is looked for again.
        if (!patch->required_file_paths.empty()) {
            if (patch->required_file_reasons.empty()) continue;
            if (!overwrite && !stamping) continue;
        }
        if (stamping && is_settled(*patch, *settled)) continue;
        DonorRecord* donor = project.get_donor_record(patch->donor_record_id);
        if (donor == nullptr) continue;

        patch->resolution_status = "planned";
        if (ResolutionRun* now = resolution_run()) ++now->sound;
        const std::string key = shared_answers != nullptr ? shared_answer_key(*donor, *patch) : std::string();
        std::optional<PatchSelection> inputs;
        if (shared_answers != nullptr) inputs = resolution_inputs(*patch);
        const auto kept = shared_answers != nullptr ? shared_answers->answers.find(key)
                                                    : std::map<std::string, ResolutionsShared::Kept::Answer>::iterator();
        const bool known = shared_answers != nullptr && kept != shared_answers->answers.end() && kept->second.inputs == *inputs &&
                           kept->second.donor == *donor;
        std::vector<ResolvedFile> files = known ? kept->second.files : resolve_patch_files(project, *donor, *patch);
        const bool missing = known ? kept->second.missing : patch->resolution_status == "samples_missing";
        if (shared_answers != nullptr && !known)
            shared_answers->answers.insert_or_assign(key, ResolutionsShared::Kept::Answer{std::move(*inputs), *donor, files, missing});
        patch->required_file_paths.clear();
        patch->required_file_reasons = TextMap();
        patch->required_file_confidences = TextMap();
        if (!files.empty()) {
            for (const ResolvedFile& file : files) append_required_file(*patch, file);
            patch->file_hashes = digests_of(*donor, patch->required_file_paths);
            ++resolved;
        }
        patch->resolution_status = missing ? "samples_missing" : "resolved";
        if (stamping && !missing) (*settled)[patch->id] = settled_patch_stamp(*patch);
        log_answer(*patch, *donor, files);
    }
    if (resolved > 0) project.touch();
    return resolved;
}

}  // namespace quorvex
