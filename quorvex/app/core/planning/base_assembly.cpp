// base_assembly: the empty base build. Every Init record and lead is taken from an untouched copy
// of the source, every write goes to one working copy, and the destination is written once,
// whole, at the end.
#include "core/planning/base_assembly.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "files/identity/file_answers.hpp"
#include "files/held/unique_fd.hpp"
#include "files/identity/hashing.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex::base_assembly {

namespace fs = std::filesystem;

Json EmptyBaseResult::to_json() const {
    Json out = Json::object();
    out["source_pcg"] = source_pcg;
    out["destination_pcg"] = destination_pcg;
    out["platform"] = platform;
    out["program_slots_blanked"] = program_slots_blanked;
    out["combi_slots_blanked"] = combi_slots_blanked;
    out["set_list_slots_blanked"] = set_list_slots_blanked;
    out["set_list_names_blanked"] = set_list_names_blanked;
    out["checksum_bytes_fixed"] = checksum_bytes_fixed;
    out["warnings"] = warnings;
    out["chunks_removed"] = chunks_removed;
    return out;
}

namespace {

constexpr std::string_view HD1_TAG = "PBK1";
constexpr std::string_view EXI_TAG = "MBK1";

// The Init records and leads of one engine or of Combinations.
struct InitObject {
    std::optional<Bytes> record;
    std::optional<IdentityTag> lead;
};

struct Inits {
    InitObject hd1;
    InitObject exi;
    InitObject combi;
    bool complete() const { return hd1.record && exi.record && combi.record; }
};

std::span<const std::string_view> only(const std::string_view& name) { return std::span(&name, 1); }

std::string file_name(const fs::path& path) { return path.filename().string(); }

// The base is built from the bank maps and the Set Lists; of the name scan one name is enough.
constexpr int NAME_CANDIDATES_NEEDED = 1;

// The Init records a set could lend, by the identity of the file they were read from: an export
// asks every set of the keyboard for them, and a set not in use need not be read again for what a
// few kilobytes answer.
struct LendableInits {
    std::optional<Bytes> exi;
    std::optional<Bytes> hd1;
    std::optional<Bytes> combi;
};

std::mutex lendable_lock;
FileAnswers<LendableInits> lendable_inits(1'000);

LendableInits lendable_of(ByteView data, const PcgInventory& inventory) {
    const slot_occupancy::KnownInits known = known_inits(data, inventory);
    LendableInits out;
    out.exi = harvest_init_blob(data, inventory, slot_occupancy::PROGRAM, only(INIT_EXI_PROGRAM_NAME), EXI_TAG, known);
    out.hd1 = harvest_init_blob(data, inventory, slot_occupancy::PROGRAM, only(INIT_HD1_PROGRAM_NAME), HD1_TAG, known);
    out.combi = harvest_init_combi(data, inventory, known);
    return out;
}

// The set file's identity as its readers open it; none when they cannot.
std::optional<FileIdentity> identity_now(const SetRef& set, const fs::path& path) {
    const std::optional<struct stat> status = status_of_opened_set_file(set, path);
    if (!status) return std::nullopt;
    return identity_of(*status);
}

// The source's lendable Init records, from memory while it is unchanged, else read; none when it
// cannot be read or parsed. One descriptor: the identity asked about and the bytes read are one
// file's, whatever is put at its name meanwhile.
std::optional<LendableInits> lendable_from(const SetRef& set, const fs::path& entry) {
    UniqueFd fd(-1);
    std::optional<FileIdentity> before;
    Bytes data;
    PcgInventory inventory;
    try {
        fd = open_set_file(set, entry, set_file_cap(SetFileKind::Pcg));
        if (const std::optional<struct stat> info = held_regular_status(fd)) before = identity_of(*info);
        if (before) {
            std::lock_guard<std::mutex> guard(lendable_lock);
            if (const LendableInits* kept = lendable_inits.find(identity_text(*before), before)) return *kept;
        }
        data = read_whole(fd, PCG_MAX_BYTES, entry);
        inventory = parse_pcg_inventory_bytes(data, entry.native(), DEFAULT_PCG_MAX_DEPTH, NAME_CANDIDATES_NEEDED);
    } catch (const ValueError&) {
        return std::nullopt;
    } catch (const std::exception& fault) {
        // Out of open files nothing is known of the source: the computer's fault, said as such.
        if (!is_os_error(fault) || is_out_of_open_files(fault)) throw;
        return std::nullopt;
    }
    LendableInits lendable = lendable_of(data, inventory);
    if (before && held_identity(fd) == *before) {
        std::lock_guard<std::mutex> guard(lendable_lock);
        lendable_inits.keep(identity_text(*before), before, lendable);
    }
    return lendable;
}

// Init records the source lacks, from the Init sources of the same keyboard; one note per record.
std::vector<std::string> borrow(Inits& inits, const std::vector<fs::path>& init_sources, const fs::path& source,
                                std::string_view platform, const SetsByFile& sets) {
    std::vector<std::string> notes;
    const std::optional<FileIdentity> own = identity_now(set_ref_in(sets, source), source);
    for (const fs::path& entry : init_sources) {
        if (inits.complete()) break;
        const SetRef set = set_ref_in(sets, entry);
        const std::optional<FileIdentity> where = identity_now(set, entry);
        if (!where || where == own || detect_model_profile(entry, set) != platform) continue;
        std::optional<LendableInits> lendable = lendable_from(set, entry);
        if (!lendable) continue;
        const std::string name = file_name(entry);
        if (!inits.exi.record) {
            inits.exi.record = std::move(lendable->exi);
            if (inits.exi.record) notes.push_back("Init EXi Program from " + name);
        }
        if (!inits.hd1.record) {
            inits.hd1.record = std::move(lendable->hd1);
            if (inits.hd1.record) notes.push_back("Init Program from " + name);
        }
        if (!inits.combi.record) {
            inits.combi.record = std::move(lendable->combi);
            if (inits.combi.record) notes.push_back("Init Combination from " + name);
        }
    }
    return notes;
}

// Writes the Init record over every slot of the bank; the first slot keeps its identity tag, the
// others take the lead when there is one. Every record is checked to lie inside the image first,
// so a bank is written whole or not at all.
std::int64_t fill_bank(Bytes& working, const PcgBankMap& bank, const InitObject& init) {
    const auto size = static_cast<std::size_t>(bank.object_size);
    ByteWriter writer(working);
    for (const PcgObjectSlot& slot : bank.slots)
        if (slot.offset < 0 || !writer.contains(static_cast<std::size_t>(slot.offset), size))
            throw ValueError(bank.label + ": slot " + zero_padded(slot.index) + " runs past the end of the file");
    for (std::size_t position = 0; position < bank.slots.size(); ++position) {
        const auto at = static_cast<std::size_t>(bank.slots[position].offset);
        IdentityTag kept{};
        std::copy_n(working.begin() + static_cast<std::ptrdiff_t>(at), IDENTITY_TAG_SIZE, kept.begin());
        writer.bytes(at, *init.record);
        if (position == 0) writer.bytes(at, ByteView(kept.data(), kept.size()));
        else if (init.lead) writer.bytes(at, ByteView(init.lead->data(), init.lead->size()));
    }
    return static_cast<std::int64_t>(bank.slots.size());
}

void blank_set_lists(Bytes& working, const PcgInventory& inventory, EmptyBaseResult& result) {
    std::map<std::int64_t, Sbk1SetListPlace> places;
    for (const Sbk1SetListPlace& place : sbk1_set_list_places(working, inventory.chunks)) places[place.offset] = place;
    ByteWriter writer(working);
    auto blank = [&](const PcgSetListMap& map) {
        if (map.slot_record_size == SDB1_SLOT_RECORD_SIZE) {
            for (const PcgSetListSlot& slot : map.slots) {
                writer.fill(static_cast<std::size_t>(slot.offset), SDB1_SLOT_RECORD_SIZE, 0, "SDB1 slot");
                ++result.set_list_slots_blanked;
            }
        } else if (auto place = places.find(map.offset); place != places.end()) {
            for (const PcgSetListSlot& slot : map.slots) {
                write_empty_sbk1_slot(working, Sbk1SlotPlace{place->second, slot.index});
                ++result.set_list_slots_blanked;
            }
        } else {
            result.warnings.push_back("Set List " + zero_padded(map.index) +
                                      ": its SBK1 slot records do not lie inside their chunk; left as they are.");
        }
        if (map.name_offset > 0 && writer.contains(static_cast<std::size_t>(map.name_offset), SET_LIST_NAME_SIZE)) {
            writer.fill(static_cast<std::size_t>(map.name_offset), SET_LIST_NAME_SIZE, 0);
            ++result.set_list_names_blanked;
        }
    };
    for (const PcgSetListMap& map : inventory.set_list_maps) blank(map);
    for (const PcgSetListMap& map : inventory.set_list_bank_maps) blank(map);
}

}  // namespace

void remember_lendable_inits(const fs::path& pcg, const FileIdentity& identity, ByteView data,
                             const PcgInventory& inventory) {
    remember_lendable_inits(run_set_of(pcg), pcg, identity, data, inventory);
}

void remember_lendable_inits(const SetRef& set, const fs::path& pcg, const FileIdentity& identity, ByteView data,
                             const PcgInventory& inventory) {
    if (identity_now(set, pcg) != identity) return;
    LendableInits lendable = lendable_of(data, inventory);
    std::lock_guard<std::mutex> guard(lendable_lock);
    lendable_inits.keep(identity_text(identity), identity, std::move(lendable));
}

EmptyBaseResult build_empty_base_bytes(const fs::path& source_pcg, std::string_view destination_name, Bytes& working,
                                       bool blank_set_lists_too, const std::vector<fs::path>& init_sources,
                                       bool strip_set_objects, const Bytes* source_bytes, const SetsByFile& sets) {
    // 1. Read.
    if (source_bytes) working.assign(source_bytes->begin(), source_bytes->end());
    else working = read_set_file(set_ref_in(sets, source_pcg), source_pcg, SetFileKind::Pcg);
    // The keyboard told from the bytes read: the source is not opened again by its path for it.
    const std::string platform = detect_model_profile_in(working);
    // Bytes after PCG1's end belong to no chunk: the copy is the chunk tree alone.
    if (const auto end = pcg_chunk_tree_end(working); end && *end < working.size()) working.resize(*end);
    // Parsed for this copy alone: the copy is made once and kept, so the source is not asked for
    // again this way.
    const std::shared_ptr<const PcgInventory> parsed = [&] {
        const PcgInventoryUnremembered once;
        return shared_pcg_inventory_bytes(working, source_pcg.native(), DEFAULT_PCG_MAX_DEPTH, NAME_CANDIDATES_NEEDED);
    }();
    const PcgInventory& inventory = *parsed;
    EmptyBaseResult result;
    result.source_pcg = normalized_path_text(source_pcg.string());
    result.destination_pcg = normalized_path_text(destination_name);
    result.platform = platform;
    // Every Init record and lead is read before the first slot is written, so the source bytes
    // need no copy of their own.
    const Bytes& snapshot = working;
    const std::string source_name = file_name(source_pcg);

    // 2. The source's own Init records, all judged against one gathering of known Inits.
    const slot_occupancy::KnownInits known = known_inits(snapshot, inventory);
    auto own_program = [&](std::string_view name, std::optional<std::string_view> tag) {
        return harvest_init_blob(snapshot, inventory, slot_occupancy::PROGRAM, only(name), tag, known);
    };
    Inits inits;
    inits.hd1.record = own_program(INIT_HD1_PROGRAM_NAME, HD1_TAG);
    inits.exi.record = own_program(INIT_EXI_PROGRAM_NAME, EXI_TAG);
    if (!inits.hd1.record) inits.hd1.record = own_program(INIT_HD1_PROGRAM_NAME, std::nullopt);
    if (!inits.exi.record) inits.exi.record = own_program(INIT_EXI_PROGRAM_NAME, std::nullopt);
    inits.combi.record = harvest_init_combi(snapshot, inventory, known);

    // 3. Borrowing.
    const std::vector<std::string> borrowed = borrow(inits, init_sources, source_pcg, result.platform, sets);

    // 4. Leads come from the source alone.
    inits.hd1.lead = harvest_object_lead(snapshot, inventory, slot_occupancy::PROGRAM, only(INIT_HD1_PROGRAM_NAME), HD1_TAG);
    inits.exi.lead = harvest_object_lead(snapshot, inventory, slot_occupancy::PROGRAM, only(INIT_EXI_PROGRAM_NAME), EXI_TAG);
    for (std::string_view name : INIT_COMBI_NAMES) {
        if (inits.combi.lead) break;
        inits.combi.lead = harvest_object_lead(snapshot, inventory, slot_occupancy::COMBINATION, only(name));
    }

    // 5. Refusal.
    if (!inits.hd1.record && !inits.exi.record) throw ValueError(source_name + std::string(NO_INIT_PROGRAM));

    // 6. Warnings on Init records.
    for (const std::string& note : borrowed)
        result.warnings.push_back("Borrowed " + note + " (" + source_name + " has none of its own).");
    if (!inits.combi.record)
        result.warnings.push_back(source_name + std::string(NO_INIT_COMBINATION));

    // 7. Banks.
    for (const PcgBankMap& bank : inventory.bank_maps) {
        const InitObject* init = nullptr;
        if (bank.object_type == slot_occupancy::PROGRAM) {
            init = bank.source_tag == EXI_TAG ? &inits.exi : &inits.hd1;
            if (!init->record) {
                result.warnings.push_back(bank.label + ": no Init object of this bank's engine (" + bank.source_tag +
                                          ") exists in the source; bank left untouched.");
                continue;
            }
        } else if (bank.object_type == slot_occupancy::COMBINATION) {
            init = &inits.combi;
            if (!init->record) continue;
        } else {
            continue;
        }
        if (static_cast<std::int64_t>(init->record->size()) != bank.object_size) {
            result.warnings.push_back(bank.label + ": object size " + std::to_string(bank.object_size) +
                                      " differs from the harvested Init object (" +
                                      std::to_string(init->record->size()) + "); bank left untouched.");
            continue;
        }
        const std::int64_t filled = fill_bank(working, bank, *init);
        (bank.object_type == slot_occupancy::PROGRAM ? result.program_slots_blanked : result.combi_slots_blanked) += filled;
    }

    // 8. Set Lists.
    if (blank_set_lists_too) blank_set_lists(working, inventory, result);

    // 9. Checksums, once, before stripping: stripping keeps the bank chunks byte for byte.
    const ChecksumFixReport checksums = fix_bank_checksums(working);
    result.checksum_bytes_fixed = static_cast<std::int64_t>(checksums.fixed_count());
    for (const std::string& warning : checksums.warnings) result.warnings.push_back(warning);

    // 10. Set objects.
    if (strip_set_objects) {
        StrippedPcg stripped;
        if (result.platform == MODEL_DUDERU) stripped = strip_duderu_set_objects(working);
        else if (result.platform == MODEL_NAUTILUS) stripped = strip_nautilus_set_objects(working);
        else throw ValueError(std::string(ONLY_DUDERU_OR_NAUTILUS));
        working = std::move(stripped.data);
        result.chunks_removed = std::move(stripped.removed);
    }
    return result;
}

}  // namespace quorvex::base_assembly
