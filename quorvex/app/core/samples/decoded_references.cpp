/*
 * Finds the user samples that a placed Program or Combination plays by decoding its record in the
 * set's .PCG, and gathers the files that must travel with it. A resolver reads the sound's place,
 * loads the .PCG, cuts out the record and first asks whether it can touch the set's samples at
 * all. If it can, the record's direct references, EXi zones, wave sequences and Drum Kits are
 * followed in turn to .KMP files, with one shared set of paths keeping repeats out. The answer
 * pairs the files with a flag telling whether the pass settled the question, so an empty list can
 * still be a final answer.
 */
#include "core/samples/decoded_references.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/samples/sample_resolution.hpp"
#include "core/samples/kept_set_reads.hpp"
#include "core/samples/resolution_text.hpp"
#include "core/platform/exi_zone_map.hpp"
#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/kmp_input.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_format.hpp"

namespace quorvex::sample_resolution {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KORG_MARKER = "KORG";
constexpr std::size_t DUDERU_PROGRAM_SIZE = 4960;
constexpr std::size_t NAUTILUS_PROGRAM_SIZE = 4954;

bool contains_marker(ByteView bytes, std::string_view marker) { return as_text(bytes).find(marker) != std::string_view::npos; }

std::optional<Bytes> program_blob_at(const PcgInventory& inventory, ByteView bytes, std::int64_t device_bank_id,
                                     std::int64_t slot) {
    const PcgBankMap* bank = find_bank_by_device_id(inventory, "Program", device_bank_id);
    if (bank == nullptr) return std::nullopt;
    if (slot < 0 || static_cast<std::size_t>(slot) >= bank->slots.size()) return std::nullopt;
    const PcgObjectSlot& record = bank->slots[static_cast<std::size_t>(slot)];
    // Negative values are turned away before the casts below, which would make huge unsigned
    // offsets of them.
    if (record.offset < 0 || bank->object_size < 0) return std::nullopt;
    return bytes.sub(static_cast<std::size_t>(record.offset), static_cast<std::size_t>(bank->object_size)).to_bytes();
}

// The record's size is the one sign of its layout. The 4954-byte record is 6 bytes shorter than
// the 4960-byte one and its mode byte sits 6 bytes earlier. Other sizes give none, and both
// callers then answer false.
std::optional<std::size_t> oscillator_mode_offset(std::size_t size) {
    if (size == DUDERU_PROGRAM_SIZE) return 2562;
    if (size == NAUTILUS_PROGRAM_SIZE) return 2556;
    return std::nullopt;
}

}  // namespace

std::optional<std::array<std::uint8_t, 16>> uuid_bytes(std::string_view value) {
    if (value.empty()) return std::nullopt;
    return hd1_ms_decoding::parse_uuid(value);
}

// Looks for the uuid as its 16 raw bytes anywhere in the record, then once more with the last byte
// raised by one, so an own uuid ending in 3A is also found as one ending in 3B. A uuid that cannot
// be parsed counts as not named.
bool names_own_bank(ByteView bytes, std::string_view uuid) {
    std::optional<std::array<std::uint8_t, 16>> field = uuid_bytes(uuid);
    if (!field) return false;
    std::string_view haystack = as_text(bytes);
    std::string own(field->begin(), field->end());
    if (haystack.find(own) != std::string_view::npos) return true;
    own.back() = static_cast<char>(static_cast<std::uint8_t>(own.back()) + 1);
    return haystack.find(own) != std::string_view::npos;
}


// True is a proof, false is just the lack of one: an unknown record size, another mode, the marker
// text or a single playing EXi zone all give false. The resolvers pass this on as their settled
// flag, so a looser test here would end the search for samples too early.
bool plays_no_user_samples(ByteView program_blob) {
    std::optional<std::size_t> mode_at = oscillator_mode_offset(program_blob.size());
    if (!mode_at) return false;
    // Only the low three bits hold the mode, so a byte of 0x0B also reads as 3.
    if ((program_blob.u8(*mode_at) & 0x07) != 3) return false;
    if (contains_marker(program_blob, KORG_MARKER)) return false;
    return playing_exi_zones(program_blob).empty();
}

// Tells whether a zone points at number 0 of the sampling field. ship_program_user_samples asks
// this separately and hands a hit to ship as multisample 0.
bool plays_sampling_zero(ByteView program_blob) {
    std::optional<std::size_t> mode_at = oscillator_mode_offset(program_blob.size());
    if (!mode_at) return false;
    int mode = program_blob.u8(*mode_at) & 0x07;
    if (mode != 0 && mode != 1) return false;
    std::vector<std::size_t> zones = sample_program_output::zone_offsets(program_blob.size());
    // Mode 0 looks at the first half of the zone offsets and mode 1 at all of them, so a match in
    // the second half does not count for mode 0.
    if (mode == 0) zones.resize(zones.size() / 2);
    const auto& sampling = sample_program_output::SAMPLING_FIELD;
    for (std::size_t f : zones) {
        // The offset f marks the 16-byte field, and the byte before it is read too, so f must not
        // be 0. Twenty bytes from f - 1 reach f + 18, the last byte read below.
        if (f == 0 || !program_blob.contains(f - 1, 20)) continue;
        if (program_blob.u8(f - 1) != 1) continue;
        if (!std::equal(sampling.begin(), sampling.end(), program_blob.data() + f)) continue;
        // The top two bits of the second byte are masked off, so 0xC0 there still counts as zero.
        if (program_blob.u8(f + 17) != 0 || (program_blob.u8(f + 18) & 0x3F) != 0) continue;
        return true;
    }
    return false;
}

// --- the user samples one Program plays ------------------------------------------------------

namespace {

// Matches the sample's folder with a .KMP path less its extension, both lower-cased:
// SET/STR007/A.KSF belongs to SET/STR007.KMP. Both paths must be written from the same root, as
// they are compared as text.
const FileRecord* kmp_holding(const DonorRecord& donor, const std::string& ksf_path) {
    const std::string folder = lower_unicode(fs::path(ksf_path).parent_path().string());
    for (const FileRecord& record : donor.kmp_files)
        if (lower_unicode(fs::path(record.path).replace_extension().string()) == folder) return &record;
    return nullptr;
}

using Field = std::array<std::uint8_t, 16>;
using Unresolved = std::vector<std::pair<std::string, std::int64_t>>;
using RecordLookup = std::function<std::optional<Bytes>(std::int64_t)>;

// Working state for one Program. It holds references to the caller's donor, name and index, so it
// must not outlive the call that builds it; it is filled by position there, so the order of the
// fields matters.
struct ProgramShipping {
    const Project* project = nullptr;
    const DonorRecord& donor;
    const std::string& selected_name;
    const BankDirectory& index;
    bool idle = false;
    // Null when the caller does not want the missing references listed.
    Unresolved* unresolved = nullptr;
    Files resolved;
    // Paths of the .KMP files already handled, shared by ship and the Drum Kit pass.
    std::set<std::string> seen;

    void ship(std::int64_t ms, const std::string& kind) {
        const FileRecord* kmp = index.unique_kmp_for_ms(ms, donor.kmp_files);
        // An empty placeholder ends the matter before the missing check, so it neither ships nor
        // counts as unresolved.
        if (kmp != nullptr && kmp_is_empty_placeholder(set_ref_for(donor, *kmp), name_in_set(donor, *kmp))) return;
        // Multisample 0 is the bank's default; it travels only when it really holds samples.
        if (ms == 0 && (kmp == nullptr || !kmp_folder_has_samples(donor, *kmp))) return;
        if (kmp == nullptr) {
            log_event(resolver_log(), "dependency_multisample_unresolved",
                      Json{{"donor", donor.name}, {"name", selected_name}, {"kind", kind}, {"ms", ms}});
            // Missing numbers do not go through seen, so one may be listed more than once. The
            // resolvers here just ask whether the list is empty.
            if (unresolved != nullptr) unresolved->emplace_back(kind, ms);
            return;
        }
        // The first reference to a .KMP ships it and words the reason; later ones, of whatever
        // kind, add nothing.
        if (!seen.insert(kmp->path).second) return;
        std::string reason = "References " + kind + " MS" + padded3(ms) + " (decoded" + (idle ? ", idle timbre" : "") +
                             "): " + selected_name + " -> " + kmp->name + ".";
        // Judged no placeholder above: not read again for it.
        Files files = ship_judged_kmp_with_samples(project, donor, *kmp, selected_name, std::move(reason), "high");
        resolved.insert(resolved.end(), files.begin(), files.end());
    }
};

// Collects files from the direct references first, then EXi zones, wave sequences and kits, which
// settles whose reason a shared .KMP carries. An empty lookup function switches its pass off, and
// idle changes the reason text, not what is shipped.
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
    // Sorts a bank field into one of the set's two kinds; null means it belongs to neither, and
    // the callers pass that reference over.
    auto kind_of = [&](const Field& field) -> const char* {
        if (own_field && *own_field == field) return "UserBank";
        if ((sub2_field && *sub2_field == field) || field == sampling) return "sub-bank-2";
        return nullptr;
    };

    for (const ExiZone& zone : playing_exi_zones(program_blob)) {
        // Number 0 is dropped here for EXi zones, whereas a wave sequence step with 0 goes to ship
        // and meets its own rule for 0.
        if (zone.number == 0) continue;
        if (const char* kind = kind_of(zone.field)) state.ship(zone.number, kind);
    }
    if (wave_sequence) {
        for (std::uint16_t number : waveseq_steps::program_wave_sequence_numbers(program_blob)) {
            std::optional<Bytes> record = wave_sequence(number);
            // A wave sequence that the lookup does not find is skipped without being listed as
            // unresolved.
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
                // Null covers two cases, no sample with this number and a sample whose folder has
                // no .KMP beside it; both are reported as the same missing kit sample.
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
                // Unlike in ship, no placeholder test has been made on this path, so the judged
                // variant used there would not fit.
                Files files = ship_kmp_with_samples(project, donor, *kmp, selected_name, std::move(reason), "high");
                state.resolved.insert(state.resolved.end(), files.begin(), files.end());
            }
        }
    }
    // A member of a local is not moved on return by itself, so without std::move the whole list
    // would be copied.
    return std::move(state.resolved);
}

// Record lookups bound to one loaded .PCG version.
RecordLookup wave_sequence_lookup(const std::shared_ptr<const LoadedPcg>& loaded) {
    // The captured shared_ptr keeps the .PCG's bytes and inventory alive for as long as the lookup
    // exists.
    return [loaded](std::int64_t number) -> std::optional<Bytes> {
        return waveseq_steps::wave_sequence_at(*loaded->inventory, ByteView(*loaded->bytes), number);
    };
}

RecordLookup kit_lookup(const std::shared_ptr<const LoadedPcg>& loaded) {
    // Copying a std::function copies its captures, so the offsets sit behind a shared_ptr: they
    // are worked out on the first ask and then serve all copies, and in a Combination all its
    // Programs.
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

// The placed sound's .PCG, read by its name below its set's folder as the placement composed it.
std::shared_ptr<const LoadedPcg> load_placed_pcg(const DonorRecord& donor, const PatchSelection& patch, const SourcePlace& place) {
    const std::string name = name_in_set(patch, place.pcg_path).string();
    return load_pcg(set_ref_for(donor, name), name);
}

// A record that cannot play this set's samples: no bank marker, no EXi PCM zone, not the set's bank.
bool cannot_play_set_samples(ByteView record, const std::string& uuid) {
    // All three signs must be absent; any one of them sends the record on to full decoding.
    return !contains_marker(record, KORG_MARKER) && playing_exi_zones(record).empty() && !names_own_bank(record, uuid);
}

}  // namespace

// Gives up with an unsettled answer when the place, the set's uuid, the .PCG or the record cannot
// be had. Once the record is decoded the answer counts as settled even if references are missing;
// that shows in the patch's resolution_status instead.
Answer resolve_via_decoded_program_refs(const Project& project, const DonorRecord& donor, PatchSelection& patch) {
    const Answer give_up{{}, false};
    SourcePlace place = source_place(patch);
    if (place.kind != "program") return give_up;
    if (place.pcg_path.empty() || !all_ascii_digits(place.bank) || !all_ascii_digits(place.slot)) return give_up;
    std::optional<std::string> uuid = donor_userbank_uuid(donor);
    if (!uuid || uuid->empty()) return give_up;
    std::optional<std::shared_ptr<const LoadedPcg>> loaded = unless_set_file_fault([&] { return load_placed_pcg(donor, patch, place); });
    if (!loaded) return give_up;
    std::optional<std::int64_t> bank = digits_value(place.bank);
    std::optional<std::int64_t> slot = digits_value(place.slot);
    if (!bank || !slot) return give_up;
    std::optional<Bytes> record = program_blob_at(*(*loaded)->inventory, ByteView(*(*loaded)->bytes), *bank, *slot);
    if (!record) return give_up;
    // Ships nothing, and settles the question only if the record is proven to play no user
    // samples; otherwise the flag stays false.
    if (cannot_play_set_samples(ByteView(*record), *uuid)) return {{}, plays_no_user_samples(ByteView(*record))};
    const std::string selected_name = first_non_empty({&patch.source_reference_name, &patch.name});
    // The index is a reference into these facts, so the shared_ptr has to be held until shipping
    // is done.
    const std::shared_ptr<const ScriptFacts> facts = script_facts(donor);
    const BankDirectory& index = facts->index;
    Unresolved unresolved;
    Files files = ship_program_user_samples(&project, donor, ByteView(*record), uuid, selected_name, index, false,
                                            &unresolved, wave_sequence_lookup(*loaded), kit_lookup(*loaded));
    if (!unresolved.empty()) patch.resolution_status = "samples_missing";
    return {std::move(files), true};
}

// Does for each Program the Combination refers to what the Program resolver does for one, reading
// them all from the same loaded .PCG, and merges the results into one list.
Answer resolve_via_decoded_combi_refs(const Project& project, const DonorRecord& donor, PatchSelection& patch) {
    const Answer give_up{{}, false};
    SourcePlace place = source_place(patch);
    if (place.kind != "combination" && place.kind != "combi") return give_up;
    if (place.pcg_path.empty() || !all_ascii_digits(place.bank) || !all_ascii_digits(place.slot)) return give_up;
    std::optional<std::string> uuid = donor_userbank_uuid(donor);
    if (!uuid || uuid->empty()) return give_up;
    std::optional<std::shared_ptr<const LoadedPcg>> loaded = unless_set_file_fault([&] { return load_placed_pcg(donor, patch, place); });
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
    // The references in all get shipped; active_list just tells which of them are not idle. With
    // (17, 3) and (17, 5) in all and (17, 3) alone active, files from the Program at (17, 5) get
    // the "idle timbre" note.
    std::vector<Pair> active_list;
    std::vector<Pair> all;
    // Both lists must come from the same source, or a repointed reference could be missing from
    // the active ones and pass for idle.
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
    // Each Program starts with its own seen set, so files shared by two Programs are filtered
    // here, by file path.
    std::set<std::string> paths;
    bool settled = false;
    for (const Pair& reference : all) {
        std::optional<Bytes> program = program_blob_at(inventory, bytes, reference.first, reference.second);
        if (!program) continue;
        if (cannot_play_set_samples(ByteView(*program), *uuid)) {
            // One Program proven free of user samples is enough to settle the answer, and a later
            // unproven one does not take that back.
            settled = settled || plays_no_user_samples(ByteView(*program));
            continue;
        }
        settled = true;
        const bool idle = active.count(reference) == 0;
        // Fresh for each Program, so that a gap found in an idle one is not counted against an
        // active one.
        Unresolved unresolved;
        Files shipped = ship_program_user_samples(&project, donor, ByteView(*program), uuid, selected_name, index, idle,
                                                  &unresolved, waves, kits);
        for (ResolvedFile& file : shipped)
            if (paths.insert(file.path).second) result.push_back(std::move(file));
        // Missing samples of an idle timbre leave the status alone, as that timbre is not among
        // the active references.
        if (!unresolved.empty() && !idle) patch.resolution_status = "samples_missing";
    }
    return {std::move(result), settled};
}

}  // namespace quorvex::sample_resolution
