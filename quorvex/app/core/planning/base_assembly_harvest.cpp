// base_assembly_harvest: finding Init records and identity tags in a real .PCG. Init records are
// copied, never composed, so every empty slot the engine writes holds bytes a keyboard saved.
#include "core/planning/base_assembly.hpp"

#include <algorithm>
#include <functional>

#include "core/objects/object_carrying.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex::base_assembly {

namespace fs = std::filesystem;

namespace {

std::string slot_name(const PcgObjectSlot& slot) { return strip_unicode(slot.name); }

bool named(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Without a source tag, banks of any tag pass, as the Combination search needs; a given tag must
// match exactly.
bool bank_passes(const PcgBankMap& bank, std::string_view object_type, std::optional<std::string_view> source_tag) {
    return bank.object_type == object_type && (!source_tag || bank.source_tag == *source_tag);
}

// The sign checks come before the casts: an offset of -1 turned into std::size_t would be a huge
// position. A record that does not fit in the data gives nothing rather than a short view.
std::optional<ByteView> whole_record(ByteView data, const PcgBankMap& bank, const PcgObjectSlot& slot) {
    if (slot.offset < 0 || bank.object_size <= 0) return std::nullopt;
    return data.try_sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size));
}

// A file's bytes and inventory; absent when it cannot be read or is refused.
struct ReadPcg {
    Bytes data;
    PcgInventory inventory;
};
std::optional<ReadPcg> read_pcg(const SetRef& set, const fs::path& path) {
    try {
        ReadPcg out;
        out.data = read_set_file(set, path, SetFileKind::Pcg);
        out.inventory = parse_pcg_inventory_bytes(out.data, whole_in_set(set, path).native());
        return out;
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const std::exception& fault) {
        if (!is_os_error(fault)) throw;
        return std::nullopt;
    }
}

}  // namespace

// Starts from the compiled table and adds the Init records recognised in this very file, so an
// Init the table lacks can still be known by the file's own copies.
slot_occupancy::KnownInits known_inits(ByteView data, const PcgInventory& inventory) {
    slot_occupancy::KnownInits known = slot_occupancy::compiled_known();
    known.update(slot_occupancy::in_file_known(inventory, data, "", slot_occupancy::MIN_COPIES, false));
    return known;
}

// Works out the known Inits anew on each call; for several searches of one file, work them out
// once and use the overload below.
std::optional<Bytes> harvest_init_blob(ByteView data, const PcgInventory& inventory, std::string_view object_type,
                                       std::span<const std::string_view> names,
                                       std::optional<std::string_view> source_tag) {
    return harvest_init_blob(data, inventory, object_type, names, source_tag, known_inits(data, inventory));
}

// Walks the banks once and ranks what it meets: a free record in an all-Init bank ends the search,
// then come the first free record, the first one of an all-Init bank, and the first whose name
// alone fits. Say bank 1 holds Piano and a free Init, and bank 2 holds two Inits of which only the
// second is free: bank 1 sets first_free, bank 2 sets first_of_all_init_bank, then its second slot
// is returned. Were that slot not free, bank 1's Init would win.
std::optional<Bytes> harvest_init_blob(ByteView data, const PcgInventory& inventory, std::string_view object_type,
                                       std::span<const std::string_view> names,
                                       std::optional<std::string_view> source_tag,
                                       const slot_occupancy::KnownInits& known) {
    std::optional<ByteView> first_free;
    std::optional<ByteView> first_of_all_init_bank;
    std::optional<ByteView> first;
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (!bank_passes(bank, object_type, source_tag) || bank.slots.empty()) continue;
        std::vector<std::string> slot_names;
        slot_names.reserve(bank.slots.size());
        for (const PcgObjectSlot& slot : bank.slots) slot_names.push_back(slot_name(slot));
        // Unnamed slots do not spoil an all-Init bank, but a single other name does. Only names
        // count here, so a slot whose record does not fit in the data still has its say.
        const bool all_init = std::all_of(slot_names.begin(), slot_names.end(),
                                          [&](const std::string& name) { return name.empty() || named(names, name); });
        for (std::size_t i = 0; i < bank.slots.size(); ++i) {
            if (!named(names, slot_names[i])) continue;
            std::optional<ByteView> record = whole_record(data, bank, bank.slots[i]);
            if (!record) continue;
            // A fitting name is not enough to be free: the record itself is handed over too, to be
            // judged with the known Inits.
            const bool free = slot_occupancy::slot_condition(bank.object_type, bank.source_tag, bank.object_size,
                                                             slot_names[i], record, &known) == slot_occupancy::FREE;
            if (all_init && free) return record->to_bytes();
            if (all_init && !first_of_all_init_bank) first_of_all_init_bank = record;
            if (free && !first_free) first_free = record;
            if (!first) first = record;
        }
    }
    for (const std::optional<ByteView>& pick : {first_free, first_of_all_init_bank, first})
        if (pick) return pick->to_bytes();
    return std::nullopt;
}

std::optional<Bytes> harvest_init_combi(ByteView data, const PcgInventory& inventory) {
    return harvest_init_combi(data, inventory, known_inits(data, inventory));
}

std::optional<Bytes> harvest_init_combi(ByteView data, const PcgInventory& inventory,
                                        const slot_occupancy::KnownInits& known) {
    // Names are tried one at a time, so an earlier name wins even with a record that would rank
    // below a later name's. It also means a bank that mixes two of these names is all-Init in
    // neither search.
    for (const std::string_view& name : INIT_COMBI_NAMES)
        if (auto record = harvest_init_blob(data, inventory, slot_occupancy::COMBINATION, std::span(&name, 1),
                                            std::nullopt, known))
            return record;
    return std::nullopt;
}

std::optional<IdentityTag> harvest_object_lead(ByteView data, const PcgInventory& inventory,
                                               std::string_view object_type, std::span<const std::string_view> names,
                                               std::optional<std::string_view> source_tag) {
    std::vector<std::pair<IdentityTag, int>> counts;  // in the order first met
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (!bank_passes(bank, object_type, source_tag)) continue;
        // Slot 0 is passed over: by the layout object_in_file reads, the leading bytes of a slot
        // end the object before it, and slot 0 has none before it in its bank. A bank of one slot
        // adds nothing.
        for (std::size_t i = 1; i < bank.slots.size(); ++i) {
            const PcgObjectSlot& slot = bank.slots[i];
            if (!named(names, slot_name(slot)) || slot.offset < 0) continue;
            std::optional<ByteView> lead = data.try_sub(static_cast<std::size_t>(slot.offset), IDENTITY_TAG_SIZE);
            if (!lead) continue;
            IdentityTag tag{};
            std::copy(lead->begin(), lead->end(), tag.begin());
            // The list keeps the order first met, and that order settles ties: leads A, B, B, A
            // give two each, and A is returned. A sorted map would let the byte values decide.
            auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == tag; });
            if (found == counts.end()) counts.emplace_back(tag, 1);
            else ++found->second;
        }
    }
    // max_element keeps the first of equal counts.
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best == counts.end()) return std::nullopt;
    return best->first;
}

namespace {

// Picks the search by kind: a Combination is looked for without regard to `tag`, a PBK1 Program
// through the Program writer, and any other tag by INIT_EXI_PROGRAM_NAME within banks of that tag.
// Whatever is found must have exactly `size` bytes.
std::optional<Bytes> harvest_in(const ReadPcg& file, std::string_view object_type, std::string_view tag,
                                std::int64_t size) {
    std::optional<Bytes> record;
    if (object_type == slot_occupancy::COMBINATION) {
        record = harvest_init_combi(file.data, file.inventory);
    } else if (tag == "PBK1") {
        // The Program writer's own search, so an HD-1 Init passes its template check.
        std::optional<std::string_view> platform;
        // Callers give a record size, not a platform, so the platform is read back from the size
        // table; an unlisted size ends the search.
        for (const auto& [known_size, name] : sample_program_output::PROGRAM_SIZES)
            if (static_cast<std::int64_t>(known_size) == size) platform = name;
        if (!platform) return std::nullopt;
        try {
            record = sample_program_output::init_program_in(file.data, file.inventory, *platform);
        } catch (const ValueError&) {
            return std::nullopt;
        } catch (const std::exception& fault) {
            if (!is_os_error(fault)) throw;
            return std::nullopt;
        }
    } else {
        std::string_view exi = INIT_EXI_PROGRAM_NAME;
        record = harvest_init_blob(file.data, file.inventory, slot_occupancy::PROGRAM, std::span(&exi, 1), tag);
    }
    if (!record || static_cast<std::int64_t>(record->size()) != size) return std::nullopt;
    return record;
}

// The object whose slot holds `slot_form` in `file`, as the `size` bytes from its name on: its
// last four bytes lie in the slot after it. Absent when no slot of such a bank holds it.
std::optional<Bytes> object_in_file(const ReadPcg& file, std::string_view object_type, std::string_view tag,
                                    std::int64_t size, ByteView slot_form) {
    const ByteView data(file.data);
    for (const PcgBankMap& bank : file.inventory.bank_maps) {
        if (bank.object_type != object_type || bank.source_tag != tag || bank.object_size != size) continue;
        for (const PcgObjectSlot& slot : bank.slots) {
            if (slot.offset < 0) continue;
            const auto at = static_cast<std::size_t>(slot.offset);
            // Slots are compared by content, since the record is a copy that no longer tells where
            // it came from; the first equal slot wins. With a slot at 1000, a size of 3000 and a
            // tag of 4 bytes, bytes 1000 to 3999 are compared, while the object is bytes 1004 to
            // 4003. That is why the range is tested again, moved by the tag, before the object is
            // taken.
            const std::optional<ByteView> held = data.try_sub(at, slot_form.size());
            if (!held || !std::equal(held->begin(), held->end(), slot_form.begin())) continue;
            if (!data.contains(at + IDENTITY_TAG_SIZE, static_cast<std::size_t>(size))) continue;
            return object_carrying::real(data, at, static_cast<std::size_t>(size));
        }
    }
    return std::nullopt;
}

// The donor is tried first and not a second time if it is listed among the others. A file that
// cannot be read, has no fitting Init record or does not hold the whole object just passes the
// turn to the next one.
std::optional<Bytes> init_object_among(std::string_view object_type, std::string_view tag, std::int64_t size,
                                       const fs::path& donor_pcg, const std::vector<fs::path>& other_sources,
                                       const std::function<SetFileIn(const fs::path&)>& set_of) {
    std::vector<fs::path> candidates;
    if (!donor_pcg.empty()) candidates.push_back(donor_pcg);
    for (const fs::path& source : other_sources)
        if (donor_pcg.empty() || source != donor_pcg) candidates.push_back(source);
    for (const fs::path& candidate : candidates) {
        // One read serves both the Init record's search and the object found by it.
        const SetFileIn at = set_of(candidate);
        const std::optional<ReadPcg> file = read_pcg(at.set, at.name);
        if (!file) continue;
        std::optional<Bytes> record = harvest_in(*file, object_type, tag, size);
        if (!record) continue;
        if (std::optional<Bytes> object = object_in_file(*file, object_type, tag, size, ByteView(*record)))
            return object;
    }
    return std::nullopt;
}

}  // namespace

// Gives the record as it lies in the slot, leading tag included; init_object_for gives the object,
// which starts at the name.
std::optional<Bytes> harvest(const SetRef& set, const fs::path& path, std::string_view object_type,
                             std::string_view tag, std::int64_t size) {
    const std::optional<ReadPcg> file = read_pcg(set, path);
    if (!file) return std::nullopt;
    return harvest_in(*file, object_type, tag, size);
}

std::optional<Bytes> init_object_for(std::string_view object_type, std::string_view tag, std::int64_t size,
                                     const fs::path& donor_pcg, const std::vector<fs::path>& other_sources,
                                     const SetsByFile& sets) {
    return init_object_among(object_type, tag, size, donor_pcg, other_sources,
                             [&](const fs::path& file) { return set_file_in(sets, file); });
}

std::optional<Bytes> init_object_for(std::string_view object_type, std::string_view tag, std::int64_t size,
                                     const fs::path& donor_pcg, const std::vector<fs::path>& other_sources) {
    return init_object_among(object_type, tag, size, donor_pcg, other_sources,
                             [](const fs::path& file) { return run_set_file_of(file); });
}

}  // namespace quorvex::base_assembly
