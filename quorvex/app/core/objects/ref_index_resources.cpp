// The resource index: Programs to the multisample files they play, multisample zones to their
// samples, alias samples to the samples they stand for.
#include <algorithm>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/objects/ref_index.hpp"
#include "core/samplefiles/sample_keys.hpp"
#include "utils/text_format.hpp"

namespace quorvex::ref_index {

namespace {

// "#<number>": the key of a multisample that no file carries.
std::string numbered_name(std::int64_t number) {
    // Number 17 gives "#17".
    std::string name = "#";
    name += std::to_string(number);
    return name;
}

std::string unreadable_note(std::int64_t count) {
    const bool one = count == 1;
    return std::to_string(count) + " multisample file" + (one ? "" : "s") +
           " of this set could not be read: a multisample no other file carries may be in " + (one ? "it" : "one of them") +
           ".";
}

// Follows one Program to its multisample numbers and from each number to the files that carry it.
// It also notes zones that dangle and the expansion banks the Program plays.
void add_program_links(ResourceIndex& out, ByteView primary, const ObjectEntry& entry, const std::optional<std::string>& uuid,
                       const std::map<std::int64_t, std::vector<std::string>>& by_number) {
    // Stays an empty view when the offset or size is negative, and the decoders below then get no
    // bytes.
    ByteView record;
    if (entry.offset >= 0 && entry.size >= 0)
        record = primary.sub(static_cast<std::size_t>(entry.offset), static_cast<std::size_t>(entry.size));
    const ResourceKey owner = ResourceKey::program(entry.coord.bank, entry.coord.slot);
    // A missing id becomes the empty string, which skips the UserBank numbers; the sub-bank 2
    // numbers are still decoded.
    const std::string bank_id = uuid.value_or("");
    std::set<std::int64_t> user;
    if (!bank_id.empty())
        for (int number : hd1_ms_decoding::decode_userbank_ms_indices(record, bank_id)) user.insert(number);
    // Starts from a copy so that the user set stays apart and can decide the field name later.
    // With user 4, 7 and sub-bank 2 numbers 7, 9, the result is 4 and 7 as "multisample" and 9 as
    // "subBank2".
    std::set<std::int64_t> numbers = user;
    for (int number : hd1_ms_decoding::decode_bank2_ms_indices(record, bank_id)) numbers.insert(number);
    if (hd1_ms_decoding::count_dangling_bank2_zones(record) != 0) out.damaged.push_back(owner);
    std::vector<std::int64_t> expansions;
    for (const auto& [bank, played] : hd1_ms_decoding::decode_expansion_bank_refs(record)) expansions.push_back(bank);
    // Sorting must come first, because unique drops only neighbouring repeats: 5, 2, 5 becomes 2,
    // 5.
    std::sort(expansions.begin(), expansions.end());
    expansions.erase(std::unique(expansions.begin(), expansions.end()), expansions.end());
    // A Program without expansion banks has no entry, so look it up with find rather than expect
    // an empty list.
    if (!expansions.empty()) out.expansions[owner] = expansions;

    for (std::int64_t number : numbers) {
        const std::string field = user.count(number) ? "multisample" : "subBank2";
        auto carriers = by_number.find(number);
        if (carriers == by_number.end()) {
            // The number is kept as an unmatched reference to a made-up key, so the gap stays
            // visible instead of vanishing.
            out.references.push_back(ResourceReference{owner, field, ResourceKey::file(MULTISAMPLE, numbered_name(number)),
                                                       number, std::string(UNMATCHED)});
            continue;
        }
        // Several files may carry the same number, and each gets its own reference.
        for (const std::string& kmp_id : carriers->second)
            out.references.push_back(ResourceReference{owner, field, ResourceKey::file(MULTISAMPLE, kmp_id), number});
    }
}

}  // namespace

// A Program is told by bank and slot with an empty text; a file is told by its text, with -1 for
// both numbers. Equality compares whole keys, so these fillers must stay uniform.
ResourceKey ResourceKey::program(std::int64_t bank, std::int64_t slot) {
    return ResourceKey{std::string(PROGRAM), {}, bank, slot};
}

ResourceKey ResourceKey::file(std::string_view kind, std::string text) {
    return ResourceKey{std::string(kind), std::move(text), -1, -1};
}

// The array has three elements for a Program and two for a file, so a reader has to check the
// length or the kind.
Json ResourceKey::to_json() const {
    if (is_program()) return Json::array({kind, bank, slot});
    return Json::array({kind, text});
}

// Walks all references on every call and returns copies in the order they were built. Callers with
// many targets pay for a full pass each time.
std::vector<ResourceReference> ResourceIndex::refs_to(const ResourceKey& target) const {
    std::vector<ResourceReference> out;
    for (const ResourceReference& reference : references)
        if (reference.target == target) out.push_back(reference);
    return out;
}

std::vector<ResourceReference> ResourceIndex::refs_from(const ResourceKey& owner) const {
    std::vector<ResourceReference> out;
    for (const ResourceReference& reference : references)
        if (reference.owner == owner) out.push_back(reference);
    return out;
}

ResourceIndex build_resource_index(ByteView primary, const ReferenceIndex& index, const ResourceInputs& inputs) {
    ResourceIndex out;
    // The sorted list without repeats serves both the sample set and the lookup further down.
    std::vector<std::string> sample_ids = inputs.ksf_ids;
    std::sort(sample_ids.begin(), sample_ids.end());
    sample_ids.erase(std::unique(sample_ids.begin(), sample_ids.end()), sample_ids.end());
    out.samples.insert(sample_ids.begin(), sample_ids.end());

    std::map<std::int64_t, std::vector<std::string>> by_number;
    for (const auto& [kmp_id, info] : inputs.kmps) {
        out.multisamples.set(kmp_id, MultisampleFacts{info.name, info.index ? std::optional<std::int64_t>(*info.index) : std::nullopt});
        // A file without a number is still listed as a multisample, but no Program can be linked
        // to it.
        if (info.index) by_number[static_cast<std::int64_t>(*info.index)].push_back(kmp_id);
    }
    // Sorted so that files sharing a number are always linked in the same order.
    for (auto& [number, ids] : by_number) std::sort(ids.begin(), ids.end());

    if (!inputs.userbank_uuid || inputs.userbank_uuid->empty())
        out.notes.push_back("This set's UserBank id could not be read: only its sub-bank 2 multisamples are followed.");
    if (inputs.unreadable_kmps != 0) out.notes.push_back(unreadable_note(inputs.unreadable_kmps));

    std::vector<Coord> programs;
    for (const auto& [coord, entry] : index.objects)
        if (coord.kind == PROGRAM) programs.push_back(coord);
    // Makes the references follow coordinate order, whatever order the object map is walked in.
    std::sort(programs.begin(), programs.end());
    for (const Coord& coord : programs)
        add_program_links(out, primary, *index.objects.find(coord), inputs.userbank_uuid, by_number);

    // Built once for all zones, from folder and file name to sample id.
    const sample_uses::KsfLookup lookup = sample_uses::build_ksf_lookup(sample_ids).first;
    for (const auto& [kmp_id, info] : inputs.kmps) {
        const std::string folder = sample_uses::kmp_folder_key(kmp_id);
        const ResourceKey owner = ResourceKey::file(MULTISAMPLE, kmp_id);
        for (const KmpZone& zone : info.zones) {
            // A zone that names no sample adds no reference, not even a missing one.
            if (!zone.ksf) continue;
            // The name is lowered only for the search. When nothing is found the target keeps the
            // zone's own spelling: folder "drums" and "Kick.KSF" give "drums/Kick.KSF?".
            auto found = lookup.find({folder, lower_unicode(*zone.ksf)});
            if (found != lookup.end())
                out.references.push_back(ResourceReference{owner, "zone", ResourceKey::file(SAMPLE, found->second), zone.zone});
            else
                out.references.push_back(ResourceReference{owner, "zone", ResourceKey::file(SAMPLE, folder + "/" + *zone.ksf + "?"),
                                                           zone.zone, std::string(MISSING)});
        }
    }

    // A resolved alias points at its sample; any other gets a marked key and a status.
    for (const auto& [alias_id, alias] : inputs.aliases) {
        const ResourceKey owner = ResourceKey::file(SAMPLE, alias_id);
        if (alias.target) {
            out.references.push_back(ResourceReference{owner, "alias", ResourceKey::file(SAMPLE, *alias.target)});
            continue;
        }
        // Without a file name the key is just "?". The -1 fills the number's place so that the
        // status can follow it.
        out.references.push_back(ResourceReference{owner, "alias",
                                                   ResourceKey::file(SAMPLE, alias.target_file.value_or("") + "?"), -1,
                                                   std::string(alias.ambiguous ? AMBIGUOUS : BROKEN)});
    }
    return out;
}

}  // namespace quorvex::ref_index
