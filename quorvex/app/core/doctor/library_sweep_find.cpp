// Reading one set's objects into sweep records, the sweep of one set for what it stores twice or
// never uses, and the comparison of sets for what they share.
#include <unordered_set>

#include "core/doctor/library_sweep.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "core/pcg/content_keys.hpp"
#include "core/platform/model_profile.hpp"
#include "core/samples/kit_sample_refs.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/text_format.hpp"

namespace quorvex::library_sweep {

namespace {

// Byte 4 of a NAUTILUS .PCG; any other file is labelled with the DUDERU banks.
constexpr std::uint8_t NAUTILUS_MODEL_BYTE = 0xDD;

// True for an empty view as well, so callers check the size first.
bool all_zero(ByteView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

Json items_json(const std::vector<Item>& items) {
    Json out = Json::array();
    for (const Item& item : items) out.push_back(item.to_json());
    return out;
}

Json groups_json(const std::vector<std::vector<Item>>& groups) {
    Json out = Json::array();
    for (const auto& group : groups) out.push_back(items_json(group));
    return out;
}

// Computes one key per entry and hands the pairs to duplicate_groups, so groups follow the order
// in which the entries were read. The record bytes stay behind; only the Item goes into a group.
template <class KeyOf>
std::vector<std::vector<Item>> groups_of(const std::vector<SweepEntry>& entries, KeyOf key_of) {
    std::vector<std::pair<Item, std::string>> keyed;
    for (const SweepEntry& entry : entries) keyed.emplace_back(entry.item, key_of(entry));
    return duplicate_groups(keyed);
}

// Splits at the last "/" alone: "PIANO/MS000.KMP" gives "MS000.KMP", and a path without a slash
// comes back whole.
std::string last_component(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "A.B.KMP" gives "A.B". A name whose only dot comes first, such as
// ".KMP", stays whole rather than becoming empty.
std::string without_extension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Records are copied out of `data`, so the result stays valid after the file's bytes are gone. The
// bank and slot put into each Item are the values find() later matches references against, so they
// must stay in the same numbering as those references.
SetObjects read_set_objects(const std::string& set_name, const PcgInventory& inventory, ByteView data,
                            const PlaceholderTest& is_placeholder, const BankStates* slot_conditions,
                            const NumberStates* set_states) {
    // The size test comes first because byte 4 exists only in data of five bytes or more; shorter
    // data takes the "duderu" labels.
    const std::string platform = data.size() > 4 && data.u8(4) == NAUTILUS_MODEL_BYTE ? "nautilus" : "duderu";
    SetObjects objects;
    objects.name = set_name;

    for (const PcgBankMap& bank : inventory.bank_maps) {
        std::vector<SweepEntry>* into = bank.object_type == "Program"       ? &objects.programs
                                        : bank.object_type == "Combination" ? &objects.combis
                                                                            : nullptr;
        if (into == nullptr) continue;
        // The location is display text only. The state lookup below uses bank.label, because
        // BankStates is keyed by that label and not by the keyboard's bank name.
        std::string location = korg_bank_name(bank.object_type, bank.device_bank_id, platform);
        if (location.empty()) location = bank.label;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.name.empty()) continue;
            if (left_out(slot_conditions, std::tuple(bank.object_type, bank.label, slot.index), slot.name,
                         is_placeholder))
                continue;
            // Must precede the casts below: a negative offset turned into std::size_t would become
            // a huge position.
            if (slot.offset < 0 || bank.object_size <= 0) continue;
            std::optional<ByteView> record =
                data.try_sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size));
            if (!record || is_blank(*record)) continue;
            Item item{bank.object_type, location + " " + zero_padded(slot.index, 3), strip_unicode(slot.name),
                      bank.device_bank_id, slot.index, set_name};
            // The name position is kept relative to the record, since the copy starts at 0: a slot
            // at 1000 with its name at 1004 stores 4.
            into->push_back({std::move(item), record->to_bytes(), slot.name_offset - slot.offset});
        }
    }

    // Kits and wave sequences are located through the chunk list, so an inventory without chunks
    // yields neither, while Programs and Combinations come from the bank maps above.
    if (!inventory.chunks.empty()) {
        const auto kits = object_carrying::kit_offsets(inventory, data);
        // `number` also counts the entries that are skipped, so a kit keeps its own position: with
        // positions 0 and 1 empty, the next kit is still "Kit 002" with slot 2.
        for (std::size_t number = 0; number < kits.size(); ++number) {
            const auto& [offset, size] = kits[number];
            if (size == 0) continue;
            Bytes record = object_carrying::real(data, offset, size);
            // A result of another length than the table gives is dropped, so a partial kit never
            // reaches the key comparison.
            if (record.size() != size || all_zero(record)) continue;
            std::string name = record_name(record, 0);
            const auto position = static_cast<std::int64_t>(number);
            if (name.empty() || left_out(set_states, std::pair<std::string, std::int64_t>("DrumKit", position), name,
                                         is_placeholder))
                continue;
            // Kits have no bank, hence -1, which to_json leaves out. The final 0 says that the
            // name starts at the record's first byte.
            objects.kits.push_back({Item{"DrumKit", "Kit " + zero_padded(position, 3), name, -1, position, set_name},
                                    std::move(record), 0});
        }
        const auto sequences = waveseq_steps::wave_sequence_offsets(inventory, data);
        for (std::size_t number = 0; number < sequences.size(); ++number) {
            const auto& [offset, size] = sequences[number];
            if (size == 0) continue;
            std::optional<ByteView> record = data.try_sub(offset, size);
            if (!record || is_blank(*record)) continue;
            // A wave sequence record opens with a tag of TAG_SIZE bytes and its name follows, so
            // the same offset is used to read the name here and is stored as name_at below.
            std::string name = record_name(*record, static_cast<std::int64_t>(TAG_SIZE));
            const auto position = static_cast<std::int64_t>(number);
            if (name.empty() || left_out(set_states, std::pair<std::string, std::int64_t>("WaveSequence", position),
                                         name, is_placeholder))
                continue;
            objects.wave_sequences.push_back(
                {Item{"WaveSequence", "Wave Seq " + zero_padded(position, 3), name, -1, position, set_name},
                 record->to_bytes(), static_cast<std::int64_t>(TAG_SIZE)});
        }
    }

    // One list map is enough to set has_set_lists, even if none of its slots refers to anything;
    // find() then reports unreferenced objects. References of other types or with a negative bank
    // or patch are ignored, and repeated ones collapse in the set.
    for (const PcgSetListMap& list : inventory.set_list_bank_maps) {
        objects.has_set_lists = true;
        for (const PcgSetListSlot& slot : list.slots)
            if ((slot.ref_type == 0 || slot.ref_type == 1) && slot.ref_bank_index >= 0 && slot.ref_patch_number >= 0)
                objects.set_list_refs.emplace(slot.ref_type, slot.ref_bank_index, slot.ref_patch_number);
    }
    return objects;
}

// Groups equal records first, then collects what the objects refer to and reports those nobody
// refers to. Use is judged one step deep: a kit played by a Program counts as used even if that
// Program is itself listed as not used. References come only from objects that read_set_objects
// kept, so a free slot keeps nothing in use.
Json find(const SetObjects& objects, const SampleSide* samples) {
    auto content = [](const SweepEntry& entry) { return content_key(entry.record, entry.name_at); };
    auto recorded = [](const SweepEntry& entry) { return record_key(entry.record, entry.name_at); };
    Json duplicates = Json::object();
    duplicates["programs"] = groups_json(groups_of(objects.programs, content));
    duplicates["combinations"] = groups_json(groups_of(objects.combis, content));
    duplicates["drumKits"] = groups_json(groups_of(objects.kits, recorded));
    duplicates["waveSequences"] = groups_json(groups_of(objects.wave_sequences, recorded));

    std::set<std::int64_t> kits_used;
    std::set<std::int64_t> sequences_used;
    for (const SweepEntry& program : objects.programs)
        for (const auto& reference : object_carrying::object_references(program.record)) {
            if (reference.kind == "kit") {
                // A kit reference is translated into a position because kit.item.slot holds one; a
                // number without a position marks nothing. Wave sequence numbers are compared with
                // the slot as they stand.
                if (auto position = object_carrying::kit_position(reference.number)) kits_used.insert(*position);
            } else {
                sequences_used.insert(reference.number);
            }
        }
    // Pairs of bank and slot, in the form of a Program's Item. Gathering them once spares a walk
    // through the Combinations for each Program.
    std::set<std::pair<std::int64_t, std::int64_t>> played_by_combis;
    for (const SweepEntry& combi : objects.combis)
        for (const auto& pair : hd1_timbre_decoding::combi_program_references(combi.record, true))
            played_by_combis.insert(pair);

    std::vector<Item> unused_kits;
    for (const SweepEntry& kit : objects.kits)
        if (!kits_used.contains(kit.item.slot)) unused_kits.push_back(kit.item);
    std::vector<Item> unused_sequences;
    for (const SweepEntry& sequence : objects.wave_sequences)
        if (!sequences_used.contains(sequence.item.slot)) unused_sequences.push_back(sequence.item);

    std::vector<Item> lonely_programs;
    // With neither Combinations nor Set Lists nothing could refer to a Program, and all of them
    // would be listed. Otherwise a Program in bank 2, slot 5 is listed when {2, 5} is missing from
    // the Combinations' pairs and {1, 2, 5} from the Set List references.
    if (!objects.combis.empty() || objects.has_set_lists)
        for (const SweepEntry& program : objects.programs) {
            const auto [bank, slot] = std::pair(program.item.bank, program.item.slot);
            if (!played_by_combis.contains({bank, slot}) && !objects.set_list_refs.contains({1, bank, slot}))
                lonely_programs.push_back(program.item);
        }
    std::vector<Item> lonely_combis;
    // Set Lists are the one source of Combination references here, so without them the list stays
    // empty instead of naming every Combination.
    if (objects.has_set_lists)
        for (const SweepEntry& combi : objects.combis)
            if (!objects.set_list_refs.contains({0, combi.item.bank, combi.item.slot}))
                lonely_combis.push_back(combi.item);

    std::vector<Item> unused_multisamples;
    std::vector<Item> unused_samples;
    if (samples != nullptr) {
        // Several files may carry the same index, so a number leads to a list and a reference
        // marks all its files as used. Files without an index can be marked through program_kmps
        // alone.
        std::map<std::int64_t, std::vector<std::string>> files_by_number;
        for (const auto& [file, entry] : samples->kmps)
            if (entry.index) files_by_number[*entry.index].push_back(file);
        std::set<std::string> kmps_used(samples->program_kmps.begin(), samples->program_kmps.end());
        for (const SweepEntry& sequence : objects.wave_sequences)
            for (const auto& step : waveseq_steps::step_references(sequence.record)) {
                // A step counts only when its field bytes are among the set's own_fields. Without
                // this test, a step that points elsewhere with number 12 would mark this set's
                // multisample 12 as used.
                if (!samples->own_fields.contains(Bytes(step.field.begin(), step.field.end()))) continue;
                if (auto files = files_by_number.find(step.number); files != files_by_number.end())
                    kmps_used.insert(files->second.begin(), files->second.end());
            }
        // Kit layers refer to samples by number, and the same own_fields test keeps numbers that
        // belong elsewhere out of the set.
        std::set<std::int64_t> numbers_used;
        for (const SweepEntry& kit : objects.kits)
            for (const auto& layer : kit_sample_refs::kit_layers(kit.record))
                if (samples->own_fields.contains(Bytes(layer.field.begin(), layer.field.end())))
                    numbers_used.insert(layer.number);
        for (const auto& [file, entry] : samples->kmps) {
            // Placeholders are passed over even when unreferenced, so they never show up as
            // something to clean away.
            if (kmps_used.contains(file) || korg_placeholder_ms(entry)) continue;
            const std::string base = last_component(file);
            // Index 12 reads "MS 0012". Without an index the file name stands in and the slot
            // becomes -1, which the JSON omits; an empty name falls back to the file name without
            // its extension.
            unused_multisamples.push_back(Item{"Multisample", entry.index ? "MS " + zero_padded(*entry.index, 4) : base,
                                               entry.name.empty() ? without_extension(base) : entry.name, -1,
                                               entry.index.value_or(-1), objects.name});
        }
        for (const std::string& file : samples->all_samples) {
            // A sample is in use if a zone holds its file or a kit layer plays its number. The
            // zone test comes first, so sample_number is asked only for the rest. Its default
            // answers none, which leaves the decision to the zones; a replacement must be
            // callable.
            if (samples->zone_samples.contains(file)) continue;
            if (auto number = samples->sample_number(file); number && numbers_used.contains(*number)) continue;
            unused_samples.push_back(Item{"Sample", file, last_component(file), -1, -1, objects.name});
        }
    }

    Json report = Json::object();
    report["set"] = objects.name;
    Json counts = Json::object();
    counts["programs"] = static_cast<std::int64_t>(objects.programs.size());
    counts["combinations"] = static_cast<std::int64_t>(objects.combis.size());
    counts["drumKits"] = static_cast<std::int64_t>(objects.kits.size());
    counts["waveSequences"] = static_cast<std::int64_t>(objects.wave_sequences.size());
    // Null means that no sample side was given, whereas 0 means that it was given and is empty.
    // The unused lists below are empty arrays in both cases.
    counts["multisamples"] = samples ? Json(static_cast<std::int64_t>(samples->kmps.size())) : Json();
    counts["samples"] = samples ? Json(static_cast<std::int64_t>(samples->all_samples.size())) : Json();
    report["counts"] = std::move(counts);
    // Lets a reader tell an empty "combinations" list under notUsedBy that means all are
    // referenced from one that was not worked out for lack of Set Lists.
    report["hasSetLists"] = objects.has_set_lists;
    report["duplicates"] = std::move(duplicates);
    Json unused = Json::object();
    unused["drumKits"] = items_json(unused_kits);
    unused["waveSequences"] = items_json(unused_sequences);
    unused["multisamples"] = items_json(unused_multisamples);
    unused["samples"] = items_json(unused_samples);
    report["unused"] = std::move(unused);
    Json not_used = Json::object();
    not_used["programs"] = items_json(lonely_programs);
    not_used["combinations"] = items_json(lonely_combis);
    report["notUsedBy"] = std::move(not_used);
    return report;
}

// The pointers are dereferenced unchecked, so none may be null. The order of `sets` decides the
// order of groups and of the items within them.
Json across_sets(const std::vector<const SetObjects*>& sets) {
    Json result = Json::object();
    // Takes the member to compare as a pointer, so Programs and Combinations go through the same
    // steps without mixing: a group holds one kind only.
    auto shared = [&](std::vector<SweepEntry> SetObjects::*kind) {
        std::vector<std::pair<Item, std::string>> keyed;
        for (const SetObjects* set : sets)
            for (const SweepEntry& entry : set->*kind) keyed.emplace_back(entry.item, content_key(entry.record, entry.name_at));
        std::vector<std::vector<Item>> kept;
        for (auto& group : duplicate_groups(keyed)) {
            // Counts distinct set names, not items. Two copies inside set A give one name and are
            // dropped; two in A and one in B give two names, and all three items stay. Sets passed
            // under the same name count as one.
            std::set<std::string> names;
            for (const Item& item : group) names.insert(item.set_name);
            if (names.size() >= 2) kept.push_back(std::move(group));
        }
        return groups_json(kept);
    };
    result["programs"] = shared(&SetObjects::programs);
    result["combinations"] = shared(&SetObjects::combis);
    return result;
}

}  // namespace quorvex::library_sweep
