/*
 * Works out what a sound's samples mean for a transfer: a class for a Program or Combination, and
 * the bytes its user samples add. The classifier and the estimator gather the facts of one set
 * when constructed, then answer for single slots by decoding records from the .PCG bytes they
 * hold; without those bytes they answer unknown. Placed sounds take another path, reading records
 * one at a time through a TransferCache that the caller keeps between calls. A Combination is
 * judged through the Programs its timbres name: their classes are rolled up into one, and their
 * multisample numbers are joined before sizes are added.
 */
#include "core/samples/sample_transfer.hpp"
#include "core/samples/set_file_looks.hpp"

#include <algorithm>
#include <cerrno>
#include <array>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

#include "core/pcg/inventory_cache.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/samples/bank_directory.hpp"
#include "core/samples/decoded_references.hpp"
#include "core/samples/ksf_aliases.hpp"
#include "core/samples/resolution_text.hpp"
#include "core/sets/own_set.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "files/sets/set_subfolders.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace fs = std::filesystem;
namespace ms = hd1_ms_decoding;

// An alias stub is a small file: larger samples are taken by their recorded size unread.
constexpr std::int64_t ALIAS_STUB_MAX_BYTES = 4096;

// One Program decides for the whole Combination, in a fixed order: builtin before ships before
// ROM. So {ROM, ships} gives ships and {ships, builtin} gives builtin; a class that is neither of
// these two, unknown included, falls to ROM. A Combination without Programs keeps its own class.
std::string_view rollup_combi_transfer_class(const std::vector<std::string_view>& program_classes) {
    if (program_classes.empty()) return TRANSFER_COMBI;
    auto any = [&](std::string_view wanted) {
        return std::find(program_classes.begin(), program_classes.end(), wanted) != program_classes.end();
    };
    if (any(ms::TRANSFER_BUILTIN)) return ms::TRANSFER_BUILTIN;
    if (any(ms::TRANSFER_SHIPS)) return ms::TRANSFER_SHIPS;
    return ms::TRANSFER_ROM;
}

bool ms0_has_samples(const DonorRecord& donor) {
    for (const FileRecord& kmp : donor.kmp_files) {
        const fs::path name(kmp.name);
        // The multisample's number is read from the end of the file name: "PIANO000.KMP" is taken,
        // "PIANO001.KMP" is not.
        if (!name.stem().string().ends_with("000")) continue;
        // The sample folder bears the .KMP's name without its extension, beside it:
        // "x/PIANO000.KMP" has "x/PIANO000".
        const fs::path folder = fs::path(kmp.path).replace_extension();
        // Refusals and running out of file descriptors are asked to be thrown, so that they are
        // not mistaken for a folder without samples. A folder that yields no valid handle is
        // passed over.
        const Dir held = open_set_folder(set_ref_for(donor, folder), folder, {.refusal_thrown = true, .out_of_files_thrown = true});
        if (held.valid() && !ksf_files_in(held, folder).empty()) return true;
    }
    return false;
}

// The order of the set's .KSC records decides. A UserBank script that gives no uuid, or an empty
// one, does not end the search.
std::optional<std::string> first_userbank_uuid(const DonorRecord& donor) {
    for (const FileRecord& ksc : donor.ksc_files) {
        if (!is_userbank_ksc(set_ref_for(donor, ksc), ksc.path)) continue;
        std::optional<std::string> uuid = ms::userbank_uuid_from_ksc(set_ref_for(donor, ksc), ksc.path);
        if (uuid && !uuid->empty()) return uuid;
    }
    return std::nullopt;
}

// Has three outcomes that callers tell apart: nothing when the bank or slot does not exist, an
// empty view when the slot exists but has a negative offset or object size, else the record. The
// view borrows from `data`, which must outlive it.
std::optional<ByteView> object_record(const PcgInventory& inventory, ByteView data, std::string_view kind,
                                      std::int64_t dev_bank, std::int64_t patch) {
    const PcgBankMap* bank = find_bank_by_device_id(inventory, kind, dev_bank);
    if (bank == nullptr || patch < 0 || patch >= static_cast<std::int64_t>(bank->slots.size())) return std::nullopt;
    const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(patch)];
    if (slot.offset < 0 || bank->object_size < 0) return ByteView();
    return data.sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank->object_size));
}

PcgBytes read_pcg_bytes(const std::string& pcg_path, const SetRef& set) {
    // A set file fault becomes null here, which the classifier answers with TRANSFER_UNKNOWN and
    // the estimator with no estimate.
    std::optional<PcgBytes> data = unless_set_file_fault([&] { return read_shared_set_file(set, pcg_path, SetFileKind::Pcg); });
    return data ? *data : nullptr;
}

// ---- Transfer classes -----------------------------------------------------------------------------

SampleTransferClassifier::SampleTransferClassifier(const DonorRecord& donor,
                                                   std::shared_ptr<const PcgInventory> inventory, PcgBytes data,
                                                   std::string_view target_device)
    : inventory_(std::move(inventory)), data_(std::move(data)) {
    // These facts cost reads of the set's scripts and folders, so they are gathered once here; a
    // later classify just decodes records.
    uuid_ = first_userbank_uuid(donor);
    ms0_has_samples_ = ms0_has_samples(donor);
    // For a set that is no multi-library the ids stay as they were default-constructed.
    if (is_multi_library(donor)) library_ids_ = library_bank_ids(donor);
    factory_exs_ = ms::factory_exs_for(target_device);
}

std::string_view SampleTransferClassifier::program_class(std::int64_t dev_bank, std::int64_t patch) const {
    // Must come before `*data_` is used below; the pointer is null when the .PCG could not be
    // read.
    if (!data_) return TRANSFER_UNKNOWN;
    std::optional<ByteView> record = object_record(*inventory_, *data_, "Program", dev_bank, patch);
    // A slot the .PCG does not have brings no user samples. A slot with an empty record goes on to
    // badge_class instead.
    if (!record) return ms::TRANSFER_ROM;
    return ms::badge_class(*record, uuid_.value_or(""), ms0_has_samples_, factory_exs_, library_ids_);
}

std::string_view SampleTransferClassifier::classify(std::int64_t ref_type, std::int64_t dev_bank,
                                                    std::int64_t patch) const {
    if (!data_) return TRANSFER_UNKNOWN;
    if (ref_type == REF_PROGRAM) return program_class(dev_bank, patch);
    // References to objects other than Programs and Combinations are classed as ROM without a look
    // at the .PCG.
    if (ref_type != REF_COMBINATION) return ms::TRANSFER_ROM;
    std::optional<ByteView> record = object_record(*inventory_, *data_, "Combination", dev_bank, patch);
    // A Combination that cannot be found has no Programs to judge by, so it gets the same class as
    // one that names none.
    if (!record) return TRANSFER_COMBI;
    std::vector<std::string_view> classes;
    for (const auto& [bank, slot] : hd1_timbre_decoding::combi_program_references(*record))
        classes.push_back(program_class(bank, slot));
    return rollup_combi_transfer_class(classes);
}

// ---- User multisample audio -----------------------------------------------------------------------

namespace {

// Whether a small sample file is an alias, and of what: ksf_aliases keeps the answers by the
// set and the identity of the descriptor each stub was read from, so browsing a set again reads
// none of its unchanged stubs.
std::optional<std::string> stub_target(const DonorRecord& donor, const FileRecord& ksf) {
    return sample_resolution::ksf_alias_target(name_in_set(donor, ksf).string(), set_ref_of(donor));
}

// The key is the name of the parent folder alone, in lower case: "Set/Piano/A.KSF" gives "piano".
// Folders of the same name at different places in a set therefore share a key.
std::string folder_name_key(const std::string& path) {
    return lower_unicode(fs::path(path).parent_path().filename().string());
}

}  // namespace

// Finds for each multisample number the .KMP's size and the distinct sample files it plays, with
// aliases replaced by their targets. The by_folder and by_name maps point into donor.ksf_files,
// while the result holds copies of the paths and sizes.
MultisampleAudio multisample_audio(const DonorRecord& donor, const BankDirectory& index) {
    std::map<std::string, std::vector<const FileRecord*>> by_folder;
    std::map<std::string, std::vector<const FileRecord*>> by_name;
    for (const FileRecord& ksf : donor.ksf_files) {
        by_folder[folder_name_key(ksf.path)].push_back(&ksf);
        by_name[lower_unicode(ksf.name)].push_back(&ksf);
    }
    MultisampleAudio audio;

    // The file whose audio the record plays: an alias stub stands for the one file it names, found
    // in its own folder first, else anywhere in the set when that name is unique.
    auto real = [&](const FileRecord& ksf) -> const std::string& {
        // The recorded size is asked first, so that larger samples are not opened just to learn
        // that they are no alias.
        if (ksf.size <= ALIAS_STUB_MAX_BYTES) {
            if (std::optional<std::string> target = stub_target(donor, ksf)) {
                const std::string wanted = lower_unicode(*target);
                std::vector<const FileRecord*> hits;
                if (auto folder = by_folder.find(folder_name_key(ksf.path)); folder != by_folder.end())
                    for (const FileRecord* other : folder->second)
                        if (lower_unicode(other->name) == wanted) hits.push_back(other);
                // The set-wide search runs just when the stub's own folder has no match. Several
                // matches in that folder leave the target undecided and are not searched further.
                if (hits.empty())
                    if (auto named = by_name.find(wanted); named != by_name.end()) hits = named->second;
                // The target must be a single file other than the stub. Otherwise the stub counts
                // as itself, with its own size.
                if (hits.size() == 1 && hits[0] != &ksf) {
                    // Each path this lambda returns gets its size recorded first; the estimator
                    // looks sizes up with at(), which would throw for a path without one. Example:
                    // a 60-byte stub A.KSF naming a 500000-byte B.KSF returns B's path and records
                    // 500000.
                    audio.file_size[hits[0]->path] = hits[0]->size;
                    return hits[0]->path;
                }
            }
        }
        audio.file_size[ksf.path] = ksf.size;
        return ksf.path;
    };

    for (const auto& [number, name] : index.ms_names) {
        const FileRecord* kmp = index.unique_kmp_for_ms(number, donor.kmp_files);
        // A number with no single .KMP is left out of both maps and so adds nothing to an
        // estimate.
        if (kmp == nullptr) continue;
        audio.kmp_size[number] = kmp->size;
        // Made even when no sample folder matches. Every number in kmp_size thus has its entry in
        // ms_files, which footprint relies on.
        std::set<std::string>& files = audio.ms_files[number];
        // The .KMP's stem is matched with the sample folder's name, both in lower case. Because
        // the files form a set, an alias and its target played together count as one file.
        if (auto folder = by_folder.find(lower_unicode(fs::path(kmp->name).stem().string())); folder != by_folder.end())
            for (const FileRecord* ksf : folder->second) files.insert(real(*ksf));
    }
    return audio;
}

// ---- Sample size estimates ------------------------------------------------------------------------

SampleBytesEstimator::SampleBytesEstimator(const DonorRecord& donor, std::shared_ptr<const PcgInventory> inventory,
                                           PcgBytes data)
    : inventory_(std::move(inventory)), data_(std::move(data)) {
    uuid_ = first_userbank_uuid(donor);
    try {
        audio_ = multisample_audio(donor, BankDirectory::from_donor(donor));
    } catch (const std::exception&) {
        audio_ = {};  // sizes that cannot be worked out count nothing; the listing still answers
    }
    // Audio bytes per multisample, without the .KMP itself; program_indices uses them to see
    // whether number 0 has audio at all.
    for (const auto& [number, files] : audio_.ms_files) {
        std::int64_t total = 0;
        for (const std::string& file : files) total += audio_.file_size.at(file);
        ms_audio_[number] = total;
    }
}

// Joins the multisamples found by three decoders into one set, so a number that several of them
// report counts once. It dereferences the held bytes without a test, so estimate checks data_
// first.
std::set<std::int64_t> SampleBytesEstimator::program_indices(std::int64_t dev_bank, std::int64_t patch) const {
    std::set<std::int64_t> numbers;
    std::optional<ByteView> record = object_record(*inventory_, *data_, "Program", dev_bank, patch);
    if (!record) return numbers;
    // The UserBank references can be matched only when the set's uuid is known; the next decoder
    // runs without one too, given an empty text.
    if (uuid_)
        for (int number : ms::decode_userbank_ms_indices(*record, *uuid_, true)) numbers.insert(number);
    for (int number : ms::decode_bank2_ms_indices(*record, uuid_.value_or(""), true)) numbers.insert(number);
    if (sample_resolution::plays_sampling_zero(*record)) numbers.insert(0);
    if (numbers.contains(0)) {
        auto zero = ms_audio_.find(0);
        // Example: decoded numbers {0, 5} become {5} when multisample 0 has no entry or a total of
        // zero.
        if (zero == ms_audio_.end() || zero->second == 0) numbers.erase(0);  // 000 counts only with audio
    }
    return numbers;
}

// Adds each .KMP once per number and each sample file once overall. Example: multisample 1 (200
// bytes) plays A (1000) and B (500), multisample 2 (300 bytes) plays B; the total is 200 + 300 +
// 1000 + 500 = 2000, with B counted once.
std::int64_t SampleBytesEstimator::footprint(const std::set<std::int64_t>& indices) const {
    std::int64_t total = 0;
    std::set<std::string> files;
    for (std::int64_t number : indices) {
        auto kmp = audio_.kmp_size.find(number);
        // Also guards the at() below, since the two maps have entries for the same numbers.
        if (kmp == audio_.kmp_size.end()) continue;
        total += kmp->second;
        const std::set<std::string>& played = audio_.ms_files.at(number);
        files.insert(played.begin(), played.end());
    }
    for (const std::string& file : files) total += audio_.file_size.at(file);
    return total;
}

// No value means that the .PCG could not be read; zero means that nothing is counted for the
// sound.
std::optional<std::int64_t> SampleBytesEstimator::estimate(std::int64_t ref_type, std::int64_t dev_bank,
                                                           std::int64_t patch) const {
    if (!data_) return std::nullopt;
    if (ref_type == REF_PROGRAM) return footprint(program_indices(dev_bank, patch));
    if (ref_type != REF_COMBINATION) return 0;
    std::optional<ByteView> record = object_record(*inventory_, *data_, "Combination", dev_bank, patch);
    if (!record) return 0;
    std::set<std::int64_t> numbers;
    try {
        for (const auto& [bank, slot] : hd1_timbre_decoding::combi_program_references(*record)) {
            // The numbers are gathered over all the Programs before any size is added. Summing an
            // estimate per Program would count a multisample shared by two of them twice.
            std::set<std::int64_t> played = program_indices(bank, slot);
            numbers.insert(played.begin(), played.end());
        }
    } catch (const std::exception&) {
        return 0;  // a Combination whose Programs cannot be read brings nothing we can count
    }
    return footprint(numbers);
}

namespace {

// ---- Sounds placed into the new set ------------------------------------------------------------

std::string lowered(std::string_view text) {
    std::string out(text);
    // The byte goes through unsigned char because std::tolower has undefined behaviour for
    // negative values other than EOF, which a plain char above 0x7F can be.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// One to nine ASCII digits.
bool short_digit_text(const std::string& text) {
    // Nine digits reach at most 999999999, so the std::stoll calls on such text cannot overflow.
    // As signs are refused, the numbers are not negative either.
    return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first record with the id, or null. The pointer leads into the project and holds while its
// donor_records are unchanged.
const DonorRecord* donor_of(const Project& project, const std::string& id) {
    for (const DonorRecord& donor : project.donor_records)
        if (donor.id == id) return &donor;
    return nullptr;
}

// The record of one slot of a bank, read once per request. A file fault propagates as such.
const Bytes& record_of(TransferCache& cache, const SetRef& set, const std::string& pcg, const PcgBankMap& bank,
                       std::size_t slot) {
    // Kept under the identity of the descriptor the bytes are read from.
    const UniqueFd fd = open_set_file(set, pcg, set_file_cap(SetFileKind::Pcg));
    // Once the file is rewritten its identity differs, and a new, empty group of records is used
    // instead of the old bytes. The file is therefore opened on each call, even when the record is
    // already kept.
    auto& records = cache.records[{pcg, identity_of(held_status(fd, pcg))}];
    std::int64_t offset = bank.slots[slot].offset;
    auto found = records.find(offset);
    if (found != records.end()) return found->second;
    // Reads just this record's bytes, from the descriptor whose identity keys the cache. `slot`
    // must be within the bank; both callers test it beforehand.
    Bytes record = read_open_set_file_range(fd, SetFileKind::Pcg, static_cast<std::uint64_t>(offset),
                                            static_cast<std::size_t>(std::max<std::int64_t>(bank.object_size, 0)));
    return records.emplace(offset, std::move(record)).first->second;
}

// Keeps the answer per set, a missing uuid included, so that a set without one does not have its
// scripts read again for each sound.
const std::optional<std::string>& userbank_uuid_of(const Project& project, const std::string& donor_id,
                                                   TransferCache& cache) {
    auto found = cache.userbank_uuid.find(donor_id);
    if (found != cache.userbank_uuid.end()) return found->second;
    std::optional<std::string> uuid;
    if (const DonorRecord* donor = donor_of(project, donor_id)) uuid = first_userbank_uuid(*donor);
    return cache.userbank_uuid.emplace(donor_id, std::move(uuid)).first->second;
}

const TransferCache::BadgeExtras& badge_extras_of(const Project& project, const std::string& donor_id,
                                                  TransferCache& cache) {
    // The target device is part of the key because the factory list depends on it: the same set
    // placed for another device needs its own entry.
    std::pair<std::string, std::string> key{donor_id, project.output.target_device};
    auto found = cache.badge_extras.find(key);
    if (found != cache.badge_extras.end()) return found->second;
    TransferCache::BadgeExtras extras;
    extras.factory_exs = hd1_ms_decoding::factory_exs_for(project.output.target_device);
    // An id that matches no record still gets an entry, holding the factory list and otherwise
    // default values.
    if (const DonorRecord* donor = donor_of(project, donor_id)) {
        extras.ms0_has_samples = ms0_has_samples(*donor);
        if (is_multi_library(*donor)) extras.library_ids = library_bank_ids(*donor);
    }
    return cache.badge_extras.emplace(std::move(key), std::move(extras)).first->second;
}

}  // namespace

// The form under which paths are compared; the keys of a SizeMap must be made the same way to be
// found by patch_sample_bytes.
std::string resolved_key(std::string_view raw) { return lowered(sample_resolution::lexical_whole_path(raw)); }

std::int64_t patch_sample_bytes(const PatchSelection& patch, const SizeMap& sizes) {
    std::set<std::string> seen;
    std::int64_t total = 0;
    for (const std::string& path : patch.required_file_paths) {
        std::string key = resolved_key(path);
        // The same file listed twice, or spelt in another case, counts once: "A/x.KSF" and
        // "a/X.ksf" share a key.
        if (!seen.insert(key).second) continue;
        auto size = sizes.find(key);
        // A path without a known size adds nothing, so the total can be lower than what the sound
        // really needs.
        if (size != sizes.end()) total += size->second;
    }
    return total;
}

// Judges a placed sound from the texts its selection recorded, by the same rules as
// SampleTransferClassifier but reading single records through `cache` instead of holding the whole
// .PCG.
std::string_view placement_transfer_class(const Project& project, const PatchSelection& patch, TransferCache& cache) {
    std::string type = lowered(strip_unicode(patch.source_reference_type));
    bool combination = type == "combination" || type == "combi";
    if (!combination && type != "program") return hd1_ms_decoding::TRANSFER_ROM;
    // The answer when the source cannot be identified or read: a Combination keeps its own class
    // and a Program counts as ROM.
    std::string_view cannot_tell = combination ? TRANSFER_COMBI : hd1_ms_decoding::TRANSFER_ROM;

    std::string pcg = strip_unicode(patch.source_pcg_path);
    // pcg_file stands in when no source path was recorded.
    if (pcg.empty()) pcg = strip_unicode(patch.pcg_file);
    std::string bank_text = strip_unicode(patch.source_reference_bank);
    std::string slot_text = strip_unicode(patch.source_reference_slot);
    // This test has to precede the two conversions below, which would throw on text that is not a
    // number.
    if (pcg.empty() || !short_digit_text(bank_text) || !short_digit_text(slot_text)) return cannot_tell;
    std::int64_t bank_id = std::stoll(bank_text);
    std::int64_t slot = std::stoll(slot_text);
    // Read by its name below its set's folder, as the placement composed it.
    const std::string name = name_in_set(patch, pcg).string();
    const SetRef set = set_ref_for(set_ref_of(patch), name);

    try {
        std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(name, set);
        const std::optional<std::string>& uuid = userbank_uuid_of(project, patch.donor_record_id, cache);
        const TransferCache::BadgeExtras& extras = badge_extras_of(project, patch.donor_record_id, cache);

        // The bounds are tested here because record_of indexes the slot directly. The numbers may
        // come from a Combination's references, so a negative slot is tested for as well.
        auto prog_class = [&](std::int64_t program_bank, std::int64_t program_slot) -> std::string_view {
            const PcgBankMap* bank = find_bank_by_device_id(*inventory, "Program", program_bank);
            if (!bank || program_slot < 0 || program_slot >= static_cast<std::int64_t>(bank->slots.size()))
                return hd1_ms_decoding::TRANSFER_ROM;
            const Bytes& record = record_of(cache, set, name, *bank, static_cast<std::size_t>(program_slot));
            return hd1_ms_decoding::badge_class(record, uuid.value_or(""), extras.ms0_has_samples, extras.factory_exs,
                                                extras.library_ids);
        };
        if (!combination) return prog_class(bank_id, slot);

        const PcgBankMap* bank = find_bank_by_device_id(*inventory, "Combination", bank_id);
        // The upper bound suffices: `slot` was read from digits alone and cannot be negative.
        if (!bank || slot >= static_cast<std::int64_t>(bank->slots.size())) return TRANSFER_COMBI;
        Bytes record = record_of(cache, set, name, *bank, static_cast<std::size_t>(slot));
        std::vector<std::pair<std::int64_t, std::int64_t>> references;
        // Repointed timbres can lead to Programs other than those in the stored record, so the
        // project's changes are applied when there are any; otherwise the record's own references
        // are used.
        if (project.timbre_repoints.is_object() && !project.timbre_repoints.empty()) {
            references = effective_program_references(project, pcg, bank_id, slot, record, false);
        } else {
            for (const hd1_timbre_decoding::ProgramPair& pair : hd1_timbre_decoding::combi_program_references(record))
                references.emplace_back(pair.first, pair.second);
        }
        std::vector<std::string_view> classes;
        classes.reserve(references.size());
        // All these Programs are looked up in the same .PCG as the Combination.
        for (const auto& [program_bank, program_slot] : references) classes.push_back(prog_class(program_bank, program_slot));
        return rollup_combi_transfer_class(classes);
    } catch (const FileError&) {
        // File faults and refusals give the cautious answer, so one unreadable set does not stop
        // the caller. Exceptions of other kinds, such as a decoding failure, still reach it.
        return cannot_tell;
    } catch (const FileRefusal&) {
        return cannot_tell;
    }
}

}  // namespace quorvex
