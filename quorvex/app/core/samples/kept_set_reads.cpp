// kept_set_reads: a donor set's files read once and kept by the identity they were read with: its
// loaded .PCG files, its scripts' facts, its file catalogue, its .KMP reports and its samples by
// number, kept for the process and for one resolution run.
#include "core/samples/kept_set_reads.hpp"
#include "core/samples/sample_resolution.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/samples/set_file_looks.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/file_catalog.hpp"
#include "parsers/kmp_input.hpp"
#include "parsers/ksc_links.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/identity/same_file.hpp"

namespace quorvex {

namespace fs = std::filesystem;

namespace sample_resolution {

// --- the run ---------------------------------------------------------------------------------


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
// What one resolution run found once for all its sounds, by set id (and file): each set's samples
// by number, its scripts' facts and .KMP order, its loaded .PCG files. The run asks them of every
// sound of a set, which would otherwise read and parse the set's files again. A .PCG or the scripts
// are answered for only while a look at each file (at the scripts, one a sound) gives the identity
// it was read with: a set saved again during the run is read again, and a read that moved is used
// for its answer alone. The scripts are kept only once each has settled (file_has_settled); a .PCG
// read standing still is kept for the run whatever its times say, as the run's inventories are
// (a drive of coarse times never settles, and each sound would read the whole file again).
struct ResolutionRun {
    std::map<std::string, std::shared_ptr<const kit_sample_refs::DonorSamples>> samples;
    std::map<std::string, RunFacts> facts;
    // By the identity of the descriptor their bytes came from: one file however it is spelt.
    std::map<FileIdentity, std::shared_ptr<const LoadedPcg>> pcgs;
    // By the set record asked about: another record of the same set (the export's copy of the
    // project) is given positions in its own list, never another's.
    std::map<const DonorRecord*, RunKmpOrder> kmp_orders;
    // The sound being resolved, from 1: its passes take one look at its set's scripts.
    std::uint64_t sound = 0;
};

namespace {

ResolutionRun*& resolution_run() {
    thread_local ResolutionRun* run = nullptr;
    return run;
}

}  // namespace

ResolutionRunScope::ResolutionRunScope() : run_(std::make_unique<ResolutionRun>()), installed_(resolution_run() == nullptr) {
    if (installed_) resolution_run() = run_.get();
}

ResolutionRunScope::~ResolutionRunScope() {
    if (installed_) resolution_run() = nullptr;
}

void next_run_sound() {
    if (ResolutionRun* now = resolution_run()) ++now->sound;
}

// --- loaded .PCG files -----------------------------------------------------------------------

namespace {

// What the file read was known by (same_file): the identity the descriptor its bytes were read
// from gave, beneath the set's held folder, and their digest where that identity cannot show a
// rewrite (exFAT, FAT, FUSE drives of coarse times).
struct LoadedEntry {
    FileMark mark;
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

// The run's .PCG of the file whose identity is `now`, read in the run while it was so.
std::shared_ptr<const LoadedPcg> run_pcg(const ResolutionRun& run, const std::optional<FileIdentity>& now) {
    if (!now) return nullptr;
    const auto hit = run.pcgs.find(*now);
    return hit != run.pcgs.end() ? hit->second : nullptr;
}

// Whether two identities are of one file, its bytes or times changed since or not.
bool one_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

// The kept .PCG of the file marked `mark`, made the newest; null when none is kept. Of files of
// one digest the one whose inventory is named `named` is taken, where one is.
std::shared_ptr<const LoadedPcg> kept_pcg(const FileMark& mark, const std::string& named = {}) {
    auto& cache = pcg_cache();
    const std::lock_guard<std::mutex> guard(pcg_cache_lock);
    auto found = cache.end();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (!same_file(it->mark, mark).same) continue;
        if (found == cache.end()) found = it;
        if (named.empty() || it->loaded->inventory->path == named) {
            found = it;
            break;
        }
    }
    if (found == cache.end()) return nullptr;
    cache.splice(cache.begin(), cache, found);
    return cache.front().loaded;
}

}  // namespace

std::shared_ptr<const LoadedPcg> load_pcg(const SetRef& set, const std::string& path) {
    // Found again by the identity a look beneath the set's held folder gives: a folder put at the
    // set's name since gives none, and the read is refused.
    const std::optional<FileIdentity> now = look_at_set_file_identity(set, path);
    ResolutionRun* run = resolution_run();
    if (!run) return load_pcg_kept(set, path, now).loaded;
    if (std::shared_ptr<const LoadedPcg> kept = run_pcg(*run, now)) return kept;
    PcgRead read = load_pcg_kept(set, path, now);
    if (read.identity) run->pcgs.insert_or_assign(*read.identity, read.loaded);
    else if (now) run->pcgs.erase(*now);
    return read.loaded;
}

namespace {

PcgRead load_pcg_kept(const SetRef& set, const std::string& path, const std::optional<FileIdentity>& now) {
    // A file whose times show a rewrite is known by the identity a look gives; one whose times
    // cannot is read as it is now and known by its bytes' digest, so only its parse is spared.
    const bool times_tell = now && !identity_cannot_tell_a_rewrite(*now);
    if (times_tell)
        if (std::shared_ptr<const LoadedPcg> kept = kept_pcg(FileMark{now, {}})) return {kept, *now};
    const SetFileRead read = times_tell ? read_set_file_once(set, path, SetFileKind::Pcg)
                                        : read_set_file_afresh(set, path, SetFileKind::Pcg);
    std::optional<FileMark> mark;
    if (read.identity) mark = file_mark(*read.identity, *read.bytes);
    // Remembered under the whole path, as every other reader of the set's .PCG names its inventory.
    const std::string whole = whole_in_set(set, path).string();
    const std::string named = normalized_path_text(whole);
    std::shared_ptr<LoadedPcg> loaded;
    if (mark && !mark->digest.empty())
        if (std::shared_ptr<const LoadedPcg> kept = kept_pcg(*mark, named)) {
            if (kept->inventory->path == named) return {kept, read.identity};
            // Bytes alike are another file's too (a set and its copy): its bytes and parse are
            // shared, under an inventory named for this file, as its readers find its set by it.
            auto renamed = std::make_shared<PcgInventory>(*kept->inventory);
            renamed->path = named;
            hold_pcg_inventory_with(kept->bytes, whole, renamed);
            loaded = std::make_shared<LoadedPcg>();
            loaded->bytes = kept->bytes;
            loaded->inventory = shared_pcg_inventory_bytes(loaded->bytes, whole);
        }
    if (!loaded) {
        loaded = std::make_shared<LoadedPcg>();
        loaded->bytes = read.bytes;
        loaded->inventory = shared_pcg_inventory_bytes(loaded->bytes, whole);
        ++pcg_load_count();
    }
    if (!mark) return {loaded, std::nullopt};  // changed while it was read: not kept
    auto& cache = pcg_cache();
    const std::lock_guard<std::mutex> guard(pcg_cache_lock);
    // One entry per file, however it is spelt: an older size or time of the same file goes.
    cache.remove_if([&](const LoadedEntry& entry) { return entry.mark.identity && one_file(*entry.mark.identity, *read.identity); });
    cache.push_front({*mark, loaded});
    if (cache.size() > LOADED_PCGS_KEPT) cache.pop_back();
    return {loaded, read.identity};
}

}  // namespace

std::shared_ptr<const LoadedPcg> pcg_for_donor(const DonorRecord& donor, const std::string& path) {
    // A name below the set's folder is the set's own; a whole path is the file of a set with no folder.
    const SetRef set = set_ref_for(donor, path);
    // Loaded in this run and standing as it was read, it stands now.
    if (ResolutionRun* run = resolution_run())
        if (std::shared_ptr<const LoadedPcg> kept = run_pcg(*run, look_at_set_file_identity(set, path))) return kept;
    if (!set_entry_stands(set, path)) return nullptr;
    return load_pcg(set, path);
}

std::uint64_t pcg_loads() noexcept { return pcg_load_count(); }

// --- the scripts' facts ----------------------------------------------------------------------

namespace {

std::mutex script_facts_lock;

std::shared_ptr<const ScriptFacts> script_facts_kept(const DonorRecord& donor);

// Whether the run may answer for the scripts from `facts`: they stood still while read, each has
// settled, and each is still the file it was read from.
bool facts_stand(const ScriptFacts& facts, const DonorRecord& donor) {
    if (!facts.steady || facts.stamp.size() != donor.ksc_files.size()) return false;
    for (std::size_t i = 0; i < facts.stamp.size(); ++i) {
        const FileRecord& script = donor.ksc_files[i];
        if (look_at_set_file_identity(set_ref_for(donor, script), name_in_set(donor, script)) != facts.stamp[i]) return false;
    }
    return true;
}

bool facts_settled(const ScriptFacts& facts) {
    return facts.steady && std::all_of(facts.stamp.begin(), facts.stamp.end(), [](const auto& identity) {
               return !identity || file_has_settled(*identity);
           });
}

}  // namespace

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

namespace {

std::shared_ptr<const ScriptFacts> script_facts_kept(const DonorRecord& donor) {
    static std::map<std::string, std::shared_ptr<const ScriptFacts>> cache;
    std::vector<ReadScript> scripts;
    std::vector<std::optional<FileIdentity>> stamp;
    // Each script by its name below the set's folder, as the set's record keeps it.
    for (const FileRecord& record : donor.ksc_files) {
        scripts.push_back(read_script_once(set_ref_for(donor, record), name_in_set(donor, record)));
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

// --- the file catalogue and .KMP reports -------------------------------------------------------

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

}  // namespace

Json read_kmp_report(const DonorRecord& donor, const FileRecord& kmp) {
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
    if (known) return std::move(*known);
    std::optional<Bytes> data;
    if (file) data = unless_set_file_fault([&] { return read_whole(file->fd, KMP_MAX_BYTES, kmp.path); });
    if (!data) return Json::object();  // unreadable: it names no sample, its folder is looked in
    std::shared_ptr<const FileCatalog> catalog = donor_file_catalog(donor);
    DonorScanOptions options;
    options.donor_root = donor.root_path;
    options.donor_record_id = donor.id;
    options.file_catalog = catalog.get();
    Json parsed = parse_kmp_bytes(ByteView(*data), kmp.path, options).to_json();
    std::lock_guard<std::mutex> guard(kmp_answers_lock);
    kmp_answers().keep(key, now, parsed);
    return parsed;
}

// --- a set's samples by number -----------------------------------------------------------------

namespace {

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

std::shared_ptr<const kit_sample_refs::DonorSamples> donor_samples_read(const DonorRecord& donor, const SetRef& set,
                                                                        const std::vector<std::string>& paths);

}  // namespace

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

namespace {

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

}  // namespace sample_resolution

}  // namespace quorvex
