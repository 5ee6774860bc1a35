#include "core/timbres/mute_layers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/sets/scanner.hpp"
#include "core/timbres/mute_timbres.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/held_set_root.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/folder/file_attributes.hpp"
#include "files/folder/looks_below.hpp"
#include "files/names/name_case.hpp"
#include "files/names/name_rules.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace spo = sample_program_output;

const std::array<std::array<std::uint8_t, 16>, 2> SAMPLING_FIELDS{{
    {'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 2},
    {'K', 'O', 'R', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 3},
}};

namespace {

constexpr std::uint16_t kIndexMask = 0x3FFF;

// Which of SAMPLING_FIELDS the zone's field is: 0 mono, 1 stereo; none for any other field.
std::optional<std::size_t> sampling_field_kind(ByteView blob, std::size_t at) {
    ByteView field = blob.sub(at, 16);
    if (field.size() != 16) return std::nullopt;
    for (std::size_t kind = 0; kind < SAMPLING_FIELDS.size(); ++kind)
        if (std::memcmp(field.data(), SAMPLING_FIELDS[kind].data(), 16) == 0) return kind;
    return std::nullopt;
}

bool is_sampling_zone_field(ByteView blob, std::size_t at) { return sampling_field_kind(blob, at).has_value(); }

// One playing Sampling Mode zone of a record.
struct SamplingZone {
    int oscillator;
    int zone;
    std::int64_t number;
    bool stereo;
};

// The Sampling Mode zones that play (kind neither off nor Wave Sequence), in walk order; none for
// a record of another size.
std::vector<SamplingZone> playing_sampling_zones(ByteView blob) {
    std::vector<SamplingZone> zones;
    if (!spo::zone_table_entry(blob.size())) return zones;
    for (int oscillator = 1; oscillator <= 2; ++oscillator) {
        for (int zone = 1; zone <= static_cast<int>(spo::ZONES_PER_OSC); ++zone) {
            std::size_t at = zone_field_offset(blob.size(), oscillator, zone);
            std::uint8_t kind = blob.u8(at - spo::ZONE_KIND_BEFORE);
            if (kind == ZONE_TYPE_OFF || kind == ZONE_TYPE_WAVE_SEQUENCE) continue;
            std::optional<std::size_t> field = sampling_field_kind(blob, at);
            if (!field) continue;
            std::int64_t number = blob.u16_le(at + spo::ZONE_NUMBER_AT) & kIndexMask;
            zones.push_back({oscillator, zone, number, *field == 1});
        }
    }
    return zones;
}

// The three digits right before a ".KMP" ending (any case), as the name rule of unnumbered files.
std::optional<std::int64_t> number_from_kmp_name(std::string_view name) {
    constexpr std::string_view kExtension = ".kmp";
    if (name.size() < kExtension.size() + 3) return std::nullopt;
    std::string ending = lower_name(name.substr(name.size() - kExtension.size()));
    if (ending != kExtension) return std::nullopt;
    std::string_view digits = name.substr(name.size() - kExtension.size() - 3, 3);
    std::int64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

bool sample_folder_has_samples(HeldSetRoot& root, const std::filesystem::path& kmp_path) {
    std::filesystem::path folder = kmp_path;
    folder.replace_extension();
    refuse_nul_in_path(folder.native());
    // Outside the set's folder it is no file of the set, and lends no sample; a set with no folder
    // (a .PCG named by itself) has its files where the user named them.
    const Dir listed = root.open_folder(folder);
    if (!listed.valid() && is_out_of_open_files(errno))
        throw_os_error(errno, whole_in_set(SetRef{root.set_id(), root.path()}, folder).string());
    return listed.valid() && !matching_names_in(listed, "*.KSF").empty();
}

// The lower-cased place that owning-set lookups compare: a set's file at the place the folder held
// for `set` tells (set_file_place); a path asked about, of no set yet, as the disk leads. None
// when it cannot be resolved.
std::optional<std::string> owned_path_key(const std::filesystem::path& path, const SetRef& set = {}) {
    try {
        return lower_name(set_file_place(set_ref_for(set, path), path));
    } catch (const FileError&) {
        return std::nullopt;
    } catch (const FilePermissionError&) {
        return std::nullopt;
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    } catch (const ValueError&) {
        // A path holding a NUL names no file on disk.
        return std::nullopt;
    }
}

constexpr std::string_view kProgramBankTag = "PBK1";

std::string program_name_key(std::string_view name) { return lower_unicode(strip_unicode(name)); }

// One Program of a placed sound, as the silent-layer scan examines it.
struct ExaminedProgram {
    std::string name;
    Bytes bytes;
};

// The record at `slot` of `bank`, read from the file without the rest of it; cut short where the
// file ends.
Bytes read_record(const SourceObject& source, const PcgBankMap& bank, const PcgObjectSlot& slot) {
    if (slot.offset < 0 || bank.object_size <= 0) return {};
    return read_set_file_range(source.set, source.pcg_path, SetFileKind::Pcg, static_cast<std::uint64_t>(slot.offset),
                               static_cast<std::size_t>(bank.object_size));
}

// The Programs a Combination's playing timbres play, each once; repointed timbres no longer play
// their own Program, and only Programs of HD-1 banks can hold Sampling Mode zones.
std::vector<ExaminedProgram> combination_programs(const Project& project, const SourceObject& source,
                                                  const Bytes& combination) {
    std::set<int> repointed;
    if (project.timbre_repoints.is_object() && !project.timbre_repoints.empty())
        repointed = repointed_indexes(project, source.pcg_path, source.bank_map->device_bank_id, source.slot);
    std::vector<ExaminedProgram> programs;
    std::set<std::pair<int, int>> seen;
    for (const hd1_timbre_decoding::CombiTimbre& timbre : hd1_timbre_decoding::decode_combi_timbres(combination)) {
        if (!timbre.plays) continue;
        std::pair<int, int> program{timbre.device_bank_id, timbre.program_slot};
        if (seen.count(program) || repointed.count(timbre.timbre_index)) continue;
        seen.insert(program);
        const PcgBankMap* bank = find_bank_by_device_id(*source.inventory, "Program", timbre.device_bank_id);
        if (!bank || bank->source_tag != kProgramBankTag) continue;
        if (timbre.program_slot < 0 || static_cast<std::size_t>(timbre.program_slot) >= bank->slots.size()) continue;
        const PcgObjectSlot& slot = bank->slots[static_cast<std::size_t>(timbre.program_slot)];
        programs.push_back({strip_unicode(slot.name), read_record(source, *bank, slot)});
    }
    return programs;
}

// The Programs of a placed sound: a Program of an HD-1 bank itself, or a Combination's Programs.
std::vector<ExaminedProgram> programs_of_sound(const Project& project, const SourceObject& source) {
    const PcgBankMap& bank = *source.bank_map;
    const PcgObjectSlot& slot = bank.slots[static_cast<std::size_t>(source.slot)];
    Bytes record = read_record(source, bank, slot);
    if (bank.object_type != "Program") return combination_programs(project, source, record);
    std::vector<ExaminedProgram> programs;
    if (bank.source_tag == kProgramBankTag) programs.push_back({strip_unicode(slot.name), std::move(record)});
    return programs;
}

// The Sampling Mode numbers of each Program of one HD-1 bank, read as one block of the file so that
// a large set is never held whole; a file of `set`, read beneath the folder held for it.
void index_program_bank(const SetRef& set, const std::string& pcg_path, const PcgBankMap& bank,
                        OtherSetCandidate& candidate) {
    if (bank.object_size <= 0 || bank.slots.empty()) return;
    std::int64_t first = bank.slots.front().offset;
    std::int64_t end = first;
    for (const PcgObjectSlot& slot : bank.slots) {
        first = std::min(first, slot.offset);
        end = std::max(end, slot.offset + bank.object_size);
    }
    if (first < 0) return;
    const Bytes block = read_set_file_range(set, pcg_path, SetFileKind::Pcg, static_cast<std::uint64_t>(first),
                                            static_cast<std::size_t>(end - first));
    const ByteView bytes(block);
    for (const PcgObjectSlot& slot : bank.slots) {
        SamplingNumbers numbers = sampling_numbers(
            bytes.sub(static_cast<std::size_t>(slot.offset - first), static_cast<std::size_t>(bank.object_size)));
        if (!numbers.empty()) candidate.numbers_by_program[program_name_key(slot.name)].push_back(std::move(numbers));
    }
}

// Bank maps alone (a small part of a full inventory), each file read once for as long as the
// returned source lives.
// Each is read beneath the folder held for the project's set it is a file of.
InventorySource bank_maps_once(const Project& project) {
    auto held = std::make_shared<std::map<std::string, std::shared_ptr<const PcgInventory>>>();
    return [held, &project](const std::string& pcg_path) {
        auto found = held->find(pcg_path);
        if (found == held->end()) {
            const DonorRecord* donor = donor_for_pcg(project, pcg_path);
            const SetRef set = donor ? set_ref_for(*donor, pcg_path) : SetRef{};
            found = held->emplace(pcg_path, std::make_shared<const PcgInventory>(parse_pcg_bank_inventory(set, pcg_path))).first;
        }
        return found->second;
    };
}

std::optional<OtherSetCandidate> candidate_of(const DonorRecord& donor, const InventorySource& bank_maps_of) {
    if (donor.pcg_files.empty()) return std::nullopt;
    const std::string pcg_path = primary_pcg_path(donor);
    // Only the bank maps: a report over many large sets must not keep each one's full inventory.
    // A set that cannot be read has no banks, so it holds no Program that could supply a sample.
    const std::shared_ptr<const PcgInventory> inventory = bank_maps_of(pcg_path);
    const SetRef set = set_ref_for(donor, pcg_path);
    OtherSetCandidate candidate;
    candidate.name = donor.name;
    for (const PcgBankMap& bank : inventory->bank_maps) {
        if (bank.object_type != "Program" || bank.source_tag != kProgramBankTag) continue;
        if (!unless_set_file_fault([&] { index_program_bank(set, pcg_path, bank, candidate); return true; }))
            return std::nullopt;
    }
    candidate.held = held_sampling_numbers(donor);
    return candidate;
}

// The other sets of one report, each indexed at most once however many source sets ask for them.
class CandidateIndex {
public:
    CandidateIndex(const Project& project, InventorySource bank_maps_of)
        : project_(project), bank_maps_of_(std::move(bank_maps_of)) {}

    const std::vector<OtherSetCandidate>& excluding(const std::string& source_id) {
        auto found = lists_.find(source_id);
        if (found != lists_.end()) return found->second;
        std::vector<OtherSetCandidate> list;
        for (std::size_t index = 0; index < project_.donor_records.size(); ++index) {
            const DonorRecord& donor = project_.donor_records[index];
            if (donor.id == source_id) continue;
            const std::optional<OtherSetCandidate>& candidate = of(index);
            if (candidate) list.push_back(*candidate);
        }
        return lists_.emplace(source_id, std::move(list)).first->second;
    }

private:
    const std::optional<OtherSetCandidate>& of(std::size_t index) {
        auto found = indexed_.find(index);
        if (found == indexed_.end())
            found = indexed_.emplace(index, candidate_of(project_.donor_records[index], bank_maps_of_)).first;
        return found->second;
    }

    const Project& project_;
    InventorySource bank_maps_of_;
    std::map<std::size_t, std::optional<OtherSetCandidate>> indexed_;
    std::map<std::string, std::vector<OtherSetCandidate>> lists_;
};

// The report line of one placed sound; none when its Programs have no silent layer.
std::optional<SoundWithMuteLayers> sound_with_mute_layers(const PatchSelection& patch,
                                                          const std::vector<ExaminedProgram>& programs,
                                                          const SamplingNumbers& held,
                                                          const std::function<const std::vector<OtherSetCandidate>&()>& others) {
    SoundWithMuteLayers sound;
    sound.target_slot = patch.target_slot;
    sound.name = strip_unicode(!patch.custom_name.empty() ? patch.custom_name : patch.name);
    for (const ExaminedProgram& program : programs) {
        std::vector<MuteLayer> silent = mute_layers(program.bytes, held);
        if (silent.empty()) continue;
        sound.layers += static_cast<std::int64_t>(silent.size());
        sound.programs.push_back(program.name);
        SamplingNumbers missing;
        for (const MuteLayer& layer : silent) missing.insert(layer.number);
        for (std::string& set_name : sets_holding_the_samples(program.name, missing, others())) {
            if (std::find(sound.other_sets.begin(), sound.other_sets.end(), set_name) == sound.other_sets.end())
                sound.other_sets.push_back(std::move(set_name));
        }
    }
    if (sound.layers == 0) return std::nullopt;
    return sound;
}

}  // namespace

Json SoundWithMuteLayers::to_dict() const {
    Json out = Json::object();
    out["targetSlot"] = target_slot;
    out["name"] = name;
    out["layers"] = layers;
    out["programs"] = programs;
    out["otherSets"] = other_sets;
    return out;
}

std::size_t zone_field_offset(std::size_t size, int oscillator, int zone) {
    std::optional<std::size_t> first = spo::zone_table_entry(size);
    if (!first) throw KeyError(std::to_string(size));
    return *first + static_cast<std::size_t>(oscillator - 1) * spo::OSC2_OFFSET +
           static_cast<std::size_t>(zone - 1) * spo::ZONE_SIZE;
}

std::vector<MuteLayer> mute_layers(ByteView blob, const SamplingNumbers& held_numbers) {
    std::vector<MuteLayer> silent;
    for (const SamplingZone& zone : playing_sampling_zones(blob)) {
        // Number 0 never names a user multisample, so it is silent whatever the set holds; a
        // stereo zone follows the one rule the Program judgement applies too.
        bool silent_zone = zone.number == 0 || (zone.stereo ? stereo_sampling_zone_silent(zone.number)
                                                            : !held_numbers.count(zone.number));
        if (!silent_zone) continue;
        silent.push_back({zone.oscillator, zone.zone, zone.number});
    }
    return silent;
}

SamplingNumbers sampling_numbers(ByteView blob) {
    SamplingNumbers numbers;
    for (const SamplingZone& zone : playing_sampling_zones(blob)) numbers.insert(zone.number);
    return numbers;
}

std::int64_t switch_off(std::span<std::uint8_t> blob, const std::vector<MuteLayer>& layers) {
    // Layers may come from a request: one naming no zone would point the writes elsewhere in the
    // record, or past it, so nothing is written unless every layer names a zone.
    for (const MuteLayer& layer : layers) {
        zone_field_offset(blob.size(), layer.oscillator, layer.zone);
        if (layer.oscillator < 1 || layer.oscillator > 2 || layer.zone < 1 ||
            layer.zone > static_cast<int>(spo::ZONES_PER_OSC))
            throw ValueError("A silent layer is on oscillator 1 or 2, zone 1 to 8, not oscillator " +
                             std::to_string(layer.oscillator) + ", zone " + std::to_string(layer.zone) + ".");
    }
    std::int64_t count = 0;
    for (const MuteLayer& layer : layers) {
        std::size_t at = zone_field_offset(blob.size(), layer.oscillator, layer.zone);
        if (!is_sampling_zone_field(ByteView(blob.data(), blob.size()), at)) continue;
        blob[at - spo::ZONE_KIND_BEFORE] = ZONE_TYPE_OFF;
        std::copy(spo::EMPTY_FIELD.begin(), spo::EMPTY_FIELD.end(), blob.begin() + static_cast<std::ptrdiff_t>(at));
        blob[at + spo::ZONE_PAD_AT] = 0;
        blob[at + spo::ZONE_NUMBER_AT] = 0;
        blob[at + spo::ZONE_NUMBER_AT + 1] = 0;
        ++count;
    }
    return count;
}

SamplingNumbers held_sampling_numbers(const DonorRecord& donor) {
    SamplingNumbers held;
    HeldSetRoot root(donor.root_path, donor.id);
    for (const FileRecord& kmp : donor.kmp_files) {
        std::optional<std::int64_t> number;
        const std::filesystem::path name = name_in_set(donor, kmp);
        if (std::optional<std::uint32_t> stored = read_kmp(name, set_ref_of(donor)).index) number = *stored;
        if (!number) number = number_from_kmp_name(kmp.name);
        if (!number) continue;
        if (*number == 0 && !sample_folder_has_samples(root, name)) continue;
        held.insert(*number);
    }
    return held;
}

const DonorRecord* donor_for_pcg(const Project& project, const std::filesystem::path& pcg_path) {
    std::string target = owned_path_key(pcg_path).value_or(lower_name(pcg_path.string()));
    for (const DonorRecord& donor : project.donor_records) {
        for (const FileRecord& record : donor.pcg_files) {
            std::optional<std::string> key = owned_path_key(record.path, set_ref_of(donor));
            if (key && *key == target) return &donor;
        }
    }
    return nullptr;
}

std::vector<OtherSetCandidate> other_set_candidates(const Project& project, std::string_view exclude_id) {
    return CandidateIndex(project, bank_maps_once(project)).excluding(std::string(exclude_id));
}

std::vector<std::string> sets_holding_the_samples(std::string_view name, const SamplingNumbers& numbers,
                                                  const std::vector<OtherSetCandidate>& candidates) {
    SamplingNumbers wanted = numbers;
    wanted.erase(0);
    if (wanted.empty()) return {};
    auto holds_all = [&](const SamplingNumbers& numbers_held) {
        return std::includes(numbers_held.begin(), numbers_held.end(), wanted.begin(), wanted.end());
    };
    const std::string key = program_name_key(name);
    std::vector<std::string> names;
    for (const OtherSetCandidate& candidate : candidates) {
        if (!holds_all(candidate.held)) continue;
        auto same_name = candidate.numbers_by_program.find(key);
        if (same_name == candidate.numbers_by_program.end()) continue;
        if (std::any_of(same_name->second.begin(), same_name->second.end(), holds_all)) names.push_back(candidate.name);
    }
    return names;
}

std::vector<SoundWithMuteLayers> placed_sounds_with_mute_layers(const Project& project,
                                                                const SourceObjectLookup& packager) {
    std::vector<SoundWithMuteLayers> report;
    std::map<std::string, SamplingNumbers> held_by_set;
    // Every set the report looks into, by its bank maps alone, each read once for this report.
    const InventorySource bank_maps_of = bank_maps_once(project);
    CandidateIndex candidates(project, bank_maps_of);
    for (const PatchSelection& patch : project.patches) {
        if (!patch.selected || patch.target_slot.empty()) continue;
        std::optional<SourceObject> source = packager ? packager(patch) : source_object_for_patch(patch, bank_maps_of);
        if (!source) continue;
        const DonorRecord* donor = donor_for_pcg(project, source->pcg_path);
        if (!donor) continue;
        auto held = held_by_set.find(donor->id);
        if (held == held_by_set.end()) held = held_by_set.emplace(donor->id, held_sampling_numbers(*donor)).first;
        std::optional<std::vector<ExaminedProgram>> programs =
            unless_set_file_fault([&] { return programs_of_sound(project, *source); });
        if (!programs) continue;
        std::optional<SoundWithMuteLayers> sound = sound_with_mute_layers(
            patch, *programs, held->second, [&]() -> const std::vector<OtherSetCandidate>& {
                return candidates.excluding(donor->id);
            });
        if (sound) report.push_back(std::move(*sound));
    }
    return report;
}

}  // namespace quorvex
