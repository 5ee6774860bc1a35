#include "core/pcg/export_verification.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/pcg/bank_pruning.hpp"
#include "core/pcg/checksum_calc.hpp"
#include "core/pcg/init_names.hpp"
#include "core/pcg/inventory_cache.hpp"
#include "core/pcg/ref_codec.hpp"
#include "core/pcg/sbk1_refs.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"

namespace quorvex::export_verification {

namespace {

// The keyboard the file is for, read off its bytes only when a finding names a bank: telling it
// by the names scans the whole file, and most exports find nothing to name.
class ShownKeyboard {
public:
    explicit ShownKeyboard(ByteView data) : data_(data) {}
    std::string_view name() const {
        if (!name_) name_ = detect_model_profile_in(data_);
        return *name_;
    }

private:
    ByteView data_;
    mutable std::optional<std::string> name_;
};

constexpr std::string_view ERROR = "error";
constexpr std::string_view WARNING = "warning";
const std::set<std::string> BLOCKED_STATUSES{"blocked_size_mismatch", "blocked_bank_tag", "no_capacity"};

std::string trimmed(std::string_view text) { return std::string(strip_ascii(text)); }

std::set<std::string> blocked_names(const std::optional<PlanFacts>& plan) {
    std::set<std::string> names;
    if (!plan) return names;
    for (const PlannedAllocation& allocation : plan->object_allocations)
        if (BLOCKED_STATUSES.count(allocation.status)) names.insert(allocation.name);
    return names;
}

std::vector<std::int64_t> target_set_list_indexes(const std::optional<PlanFacts>& plan,
                                                  const std::optional<WriterFacts>& writer) {
    std::set<std::int64_t> indexes;
    if (plan)
        for (const PlannedSlotReference& reference : plan->patch_references) indexes.insert(reference.target_set_list_index);
    if (writer) indexes.insert(writer->written_set_lists.begin(), writer->written_set_lists.end());
    if (writer)
        for (const auto& [list, slot] : writer->emptied_slots) indexes.insert(list);
    if (indexes.empty()) return {0};
    return {indexes.begin(), indexes.end()};
}

const PcgSetListMap* map_of(const std::vector<PcgSetListMap>& maps, std::int64_t index) {
    for (const PcgSetListMap& map : maps)
        if (map.index == index) return &map;
    return nullptr;
}

// The file's own bank chunks: every checksum byte right, and the layout whole.
void check_chunks(PcgExportIntegrityResult& result, const BankChunkWalk& walk, bool heads_whole) {
    // A layout the head check found whole may still hide a bank from the walk; one it found
    // broken is told once, in its words.
    if (heads_whole)
        for (const std::string& warning : walk.warnings) result.record(std::string(ERROR), "chunk_layout", warning);
    for (const BankChunkChecksum& chunk : walk.chunks) {
        if (chunk.matches()) continue;
        result.record(std::string(ERROR), "bank_checksum", "Bank chunk " + checksum_mismatch_text(chunk) + ".");
    }
}

// The chunks the keyboard's loader opens; every other chunk it reads as a leaf.
constexpr std::array<std::string_view, 6> LOADER_CONTAINERS{"PCG1", "PRG1", "CMB1", "DKT1", "WSQ1", "SLS1"};
constexpr std::size_t FILE_HEAD = 16;
constexpr std::size_t CHUNK_HEAD = 12;
constexpr int MOST_NESTED = 8;

bool tag_bytes_at(ByteView data, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t b = data.data()[at + i];
        if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))) return false;
    }
    return true;
}

// The children of the container `parent` from `at` up to `end`, as the loader reads them: back to
// back, each head and each payload within the container, the containers among them in turn. The
// first fault of a container ends its reading, as it ends the loader's.
void read_heads(PcgExportIntegrityResult& result, ByteView data, std::size_t at, std::size_t end,
                const std::string& parent, int depth) {
    while (at < end) {
        const std::string where = " at offset " + std::to_string(at) + " in " + parent;
        if (end - at < CHUNK_HEAD) {
            result.record(std::string(ERROR), "chunk_heads",
                          "The last " + std::to_string(end - at) + " bytes" + where + " are no whole chunk head.");
            return;
        }
        if (!tag_bytes_at(data, at)) {
            result.record(std::string(ERROR), "chunk_heads", "An unreadable chunk tag stands" + where + ".");
            return;
        }
        const std::string tag(data.sub(at, 4).as_chars());
        const std::uint64_t length = data.u32_be(at + 4, "chunk head");
        const std::uint64_t room = end - at - CHUNK_HEAD;
        if (length > room) {
            result.record(std::string(ERROR), "chunk_heads",
                          tag + where + " declares " + std::to_string(length) + " bytes and runs " +
                              std::to_string(length - room) + " bytes past its container.");
            return;
        }
        const std::size_t payload = at + CHUNK_HEAD;
        if (depth < MOST_NESTED &&
            std::find(LOADER_CONTAINERS.begin(), LOADER_CONTAINERS.end(), tag) != LOADER_CONTAINERS.end())
            read_heads(result, data, payload, payload + static_cast<std::size_t>(length), tag + " at offset " + std::to_string(at), depth + 1);
        at = payload + static_cast<std::size_t>(length);
    }
}

// The chunk tree from PCG1 down, every head where the loader looks for it; whether none is out of
// place. Bytes after PCG1 are no chunk the loader reads.
bool check_chunk_heads(PcgExportIntegrityResult& result, ByteView data) {
    const std::size_t before = result.issues.size();
    if (data.size() < FILE_HEAD + CHUNK_HEAD || data.sub(0, 4).as_chars() != "KORG" ||
        data.sub(FILE_HEAD, 4).as_chars() != "PCG1") {
        result.record(std::string(ERROR), "chunk_heads", "The file holds no KORG head with PCG1 at offset 16.");
        return false;
    }
    const std::uint64_t length = data.u32_be(FILE_HEAD + 4, "PCG1");
    const std::uint64_t room = data.size() - FILE_HEAD - CHUNK_HEAD;
    if (length > room)
        result.record(std::string(ERROR), "chunk_heads",
                      "PCG1 at offset 16 declares " + std::to_string(length) + " bytes and runs " +
                          std::to_string(length - room) + " bytes past the end of the file.");
    else
        read_heads(result, data, FILE_HEAD + CHUNK_HEAD, FILE_HEAD + CHUNK_HEAD + static_cast<std::size_t>(length),
                   "PCG1 at offset 16", 1);
    return result.issues.size() == before;
}

// The Program and Combination banks that are chunks of the tree (an index entry that looks like
// a bank is not one).
std::vector<const PcgBankMap*> held_banks(const PcgInventory& inventory, const BankChunkWalk& walk) {
    std::set<std::int64_t> offsets;
    for (const BankChunkChecksum& chunk : walk.chunks) offsets.insert(chunk.chunk_offset);
    std::vector<const PcgBankMap*> banks;
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (offsets.count(bank.offset) && bank.device_bank_id >= 0) banks.push_back(&bank);
    return banks;
}

void check_presence_bits(PcgExportIntegrityResult& result, ByteView data, const std::vector<const PcgBankMap*>& banks) {
    using namespace bank_pruning;
    std::vector<Chunk> top;
    try {
        top = walk(data, PCG1_CHILDREN_OFFSET, data.size());
    } catch (const ValueError&) {
        return;  // the layout check has said so
    }
    std::vector<const Chunk*> div1;
    for (const Chunk& chunk : top)
        if (chunk.tag == "DIV1") div1.push_back(&chunk);
    if (div1.size() != 1) {
        result.record(std::string(ERROR), "presence_bits", "The file holds " + std::to_string(div1.size()) + " DIV1 chunks, not 1.");
        return;
    }
    const Div1Layout* layout = nullptr;
    if (div1.front()->length == DUDERU_LAYOUT.size) layout = &DUDERU_LAYOUT;
    if (div1.front()->length == NAUTILUS_LAYOUT.size) layout = &NAUTILUS_LAYOUT;
    if (!layout) {
        result.record(std::string(ERROR), "presence_bits",
                      "DIV1 is " + std::to_string(div1.front()->length) + " bytes long, neither the DUDERU nor the NAUTILUS layout.");
        return;
    }
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < layout->size / 4; ++i) words.push_back(data.u32_be(div1.front()->payload_offset() + 4 * i, "DIV1"));
    std::set<BankKey> keys;
    for (const PcgBankMap* bank : banks)
        if (bank->object_type == "Program" || bank->object_type == "Combination") keys.insert({bank->object_type, bank->device_bank_id});
    if (!marks_match(words, *layout, keys))
        result.record(std::string(ERROR), "presence_bits", "DIV1 does not mark exactly the Program and Combination banks the file holds.");
    // The index says which set objects and Set Lists the file holds; the loader believes it.
    std::set<std::string, std::less<>> tags;
    for (const Chunk& chunk : top) tags.insert(chunk.tag);
    if (const std::optional<std::string> tag = div1_set_object_mismatch(words, layout == &NAUTILUS_LAYOUT, tags))
        result.record(std::string(ERROR), "presence_bits",
                      "DIV1 says the file " + std::string(tags.count(*tag) ? "holds no " : "holds a ") + *tag +
                          " chunk, while it " + (tags.count(*tag) ? "does." : "does not."));
}

// (kind, device bank id) -> slot count of the Program and Combination banks a file holds.
using HeldBanks = std::map<std::pair<std::string, std::int64_t>, std::int64_t>;

HeldBanks held_bank_slots(const std::vector<const PcgBankMap*>& banks) {
    HeldBanks held;
    for (const PcgBankMap* bank : banks)
        held[{bank->object_type, bank->device_bank_id}] = static_cast<std::int64_t>(bank->slots.size());
    return held;
}

// The banks of the user's saved set; none when it cannot be read as a set.
std::optional<HeldBanks> saved_bank_slots(const SavedSet& saved_set) {
    if (saved_set.pcg.empty()) return std::nullopt;
    try {
        const Bytes data = read_set_file(saved_set.set, saved_set.pcg, SetFileKind::Pcg);
        const PcgInventory inventory =
            parse_pcg_inventory_bytes(ByteView(data), saved_set.pcg.string(), DEFAULT_PCG_MAX_DEPTH, 0);
        return held_bank_slots(held_banks(inventory, walk_bank_chunks(data)));
    } catch (const std::exception& fault) {
        if (is_os_error(fault) || dynamic_cast<const ValueError*>(&fault)) return std::nullopt;
        throw;
    }
}

// The Set Lists of the user's saved set; none when it cannot be read as a set.
std::shared_ptr<const PcgInventory> saved_set_lists(const SavedSet& saved_set) {
    if (saved_set.pcg.empty()) return nullptr;
    try {
        return cached_pcg_inventory(saved_set.pcg, saved_set.set);
    } catch (const std::exception& fault) {
        if (is_os_error(fault) || dynamic_cast<const ValueError*>(&fault)) return nullptr;
        throw;
    }
}

bool same_slots(const PcgSetListMap& a, const PcgSetListMap& b) {
    if (a.name != b.name || a.slots.size() != b.slots.size()) return false;
    for (std::size_t i = 0; i < a.slots.size(); ++i)
        if (a.slots[i].name != b.slots[i].name || a.slots[i].reference_hex != b.slots[i].reference_hex) return false;
    return true;
}

// A Set List of the user's own set the export kept as the user saved it, in both places: how its
// two copies agree is the saved set's, not the export's, and the keyboard plays its SBK1 copy as
// it played it before.
bool kept_as_saved(const PcgSetListMap& sdb1, const PcgSetListMap& sbk1, const PcgInventory* saved) {
    if (!saved) return false;
    const PcgSetListMap* saved_sdb1 = map_of(saved->set_list_maps, sdb1.index);
    const PcgSetListMap* saved_sbk1 = map_of(saved->set_list_bank_maps, sbk1.index);
    return saved_sdb1 && saved_sbk1 && same_slots(sdb1, *saved_sdb1) && same_slots(sbk1, *saved_sbk1);
}

// Every assigned SBK1 slot plays a Program or Combination the file holds (or, for a bank the file
// leaves out, the saved set holds); GM banks are the keyboard's own. One issue per Set List, for
// its first such slot.
void check_slot_targets(PcgExportIntegrityResult& result, const PcgInventory& inventory,
                        const std::vector<const PcgBankMap*>& banks, const std::optional<HeldBanks>& saved,
                        const ShownKeyboard& platform) {
    const HeldBanks own = held_bank_slots(banks);
    const auto holds = [&](const std::string& type, std::int64_t bank, std::int64_t slot) {
        const auto in = [&](const HeldBanks& held) {
            const auto found = held.find({type, bank});
            return found != held.end() && slot >= 0 && slot < found->second;
        };
        // A bank the file holds replaces the keyboard's when it loads.
        if (own.count({type, bank}) || !saved) return in(own);
        return in(*saved);
    };
    for (const PcgSetListMap& list : inventory.set_list_bank_maps) {
        if (list.none_assigned) continue;
        for (const PcgSetListSlot& slot : list.slots) {
            if (!sbk1_slot_is_assigned(slot)) continue;
            std::string type;
            if (slot.ref_type == SBK1_TYPE_PROGRAM) type = "Program";
            if (slot.ref_type == SBK1_TYPE_COMBI) type = "Combination";
            if (type.empty()) continue;
            const bool gm = type == "Program" && slot.ref_bank_index >= PROGRAM_GM_GAP_FIRST &&
                            slot.ref_bank_index < PROGRAM_GM_GAP_FIRST + PROGRAM_GM_GAP_SIZE;
            if (gm || holds(type, slot.ref_bank_index, slot.ref_patch_number)) continue;
            result.record(std::string(ERROR), "set_list_target",
                          "Set List " + zero_padded(list.index) + " slot " + zero_padded(slot.index) + " (" + trimmed(slot.name) +
                              ") plays " + type + " " + place_text(type, slot.ref_bank_index, slot.ref_patch_number, platform.name()) +
                              ", which the file does not hold.");
            break;
        }
    }
}

// What an SBK1 record plays, as the keyboard `platform` shows it: "Program USER-A 001".
std::string played_text(const PcgSetListSlot& sbk1, const ShownKeyboard& platform) {
    if (sbk1.ref_type != SBK1_TYPE_PROGRAM && sbk1.ref_type != SBK1_TYPE_COMBI)
        return "object type " + std::to_string(sbk1.ref_type) + " bank " + std::to_string(sbk1.ref_bank_index) +
               " slot " + std::to_string(sbk1.ref_patch_number);
    const std::string type = sbk1.ref_type == SBK1_TYPE_PROGRAM ? "Program" : "Combination";
    return type + " " + place_text(type, sbk1.ref_bank_index, sbk1.ref_patch_number, platform.name());
}

// Why the SDB1 record of a slot names another object than its SBK1 record; none when they agree
// or the SDB1 form is not one the check can read. A name reference (or one many slots share)
// plays what the slot's name finds, whatever the SBK1 record says.
std::optional<std::string> records_disagree(const PcgSetListSlot& sdb1, const PcgSetListSlot& sbk1,
                                            const ShownKeyboard& platform) {
    if (sdb1.reference_hex == NAUTILUS_OPAQUE_SDB1) return std::nullopt;
    const std::optional<ShortReference> reference = parse_short_reference_hex(sdb1.reference_hex);
    if (!reference || reference->count != 4) return std::nullopt;
    const auto& bytes = reference->bytes;
    if (is_opaque_shared_reference(ByteView(bytes.data(), bytes.size()))) return std::nullopt;
    // A native name record keeps no reference of its own.
    if (sbk1.reference_hex == BLANK_REFERENCE) return std::nullopt;
    if (sdb1.reference_hex == BLANK_REFERENCE) return "SDB1 plays nothing and SBK1 plays " + played_text(sbk1, platform);
    // The SDB1 form of the SBK1 reference: kind, bank, slot, 6.
    if (bytes[3] != SBK1_SLOT_BYTE27_CONSTANT || (bytes[0] != SBK1_TYPE_PROGRAM && bytes[0] != SBK1_TYPE_COMBI))
        return std::nullopt;
    if (bytes[0] == sbk1.ref_type && bytes[1] == sbk1.ref_bank_index && bytes[2] == sbk1.ref_patch_number)
        return std::nullopt;
    PcgSetListSlot said;
    said.ref_type = bytes[0];
    said.ref_bank_index = bytes[1];
    said.ref_patch_number = bytes[2];
    return "SDB1 plays " + played_text(said, platform) + " and SBK1 plays " + played_text(sbk1, platform);
}

// (kind, device bank id) -> the bank of the file.
using BanksById = std::map<std::pair<std::string, std::int64_t>, const PcgBankMap*>;

// A slot written for a sound: both records play one object, and that object is a sound, not an
// empty or Init one the keyboard would play under the sound's name.
void check_written_slot(PcgExportIntegrityResult& result, ByteView data, std::int64_t list, const PcgSetListSlot& a,
                        const PcgSetListSlot& b, const BanksById& banks, const ShownKeyboard& platform) {
    std::string name = trimmed(a.name);
    if (name.empty()) name = trimmed(b.name);
    if (name.empty()) name = trimmed(read_shifted_sbk1_name(data, b.offset, b.index));
    const std::string where = "Set List " + zero_padded(list) + " slot " + zero_padded(b.index) + " (" + name + ")";
    if (const std::optional<std::string> why = records_disagree(a, b, platform)) {
        result.record(std::string(ERROR), "set_list_slot_records",
                      where + ": its two records play different objects: " + *why + ".");
        return;
    }
    if (name.empty() || b.reference_hex == BLANK_REFERENCE || a.reference_hex == NAUTILUS_OPAQUE_SDB1) return;
    std::string type;
    if (b.ref_type == SBK1_TYPE_PROGRAM) type = "Program";
    if (b.ref_type == SBK1_TYPE_COMBI) type = "Combination";
    const auto bank = banks.find({type, b.ref_bank_index});
    if (bank == banks.end() || b.ref_patch_number < 0 ||
        b.ref_patch_number >= static_cast<std::int64_t>(bank->second->slots.size()))
        return;  // a bank the file leaves out is the keyboard's own, or told by the target check
    const std::string played = trimmed(bank->second->slots[static_cast<std::size_t>(b.ref_patch_number)].name);
    if (played == name || (!played.empty() && !is_init_object_name(played))) return;
    result.record(std::string(ERROR), "set_list_slot_object",
                  where + " plays " + played_text(b, platform) + ", " +
                      (played.empty() ? std::string("an empty slot") : "an " + played) +
                      ": the keyboard would play that under the sound's name.");
}

// A slot whose sound found no place holds nothing: no name, no reference.
void check_emptied_slot(PcgExportIntegrityResult& result, std::int64_t list, const PcgSetListSlot& a,
                        const PcgSetListSlot& b) {
    std::string name = trimmed(a.name);
    if (name.empty()) name = trimmed(b.name);
    if (name.empty() && a.reference_hex == BLANK_REFERENCE && !sbk1_slot_is_assigned(b)) return;
    result.record(std::string(ERROR), "unplaced_slot_written",
                  "Set List " + zero_padded(list) + " slot " + zero_padded(b.index) + (name.empty() ? "" : " (" + name + ")") +
                      " holds a sound that found no place in the new set; it must be left empty.");
}

void check_set_list(PcgExportIntegrityResult& result, ByteView data, const PcgSetListMap& sdb1, const PcgSetListMap& sbk1,
                    const std::set<std::string>& blocked) {
    const std::string index = zero_padded(sdb1.index);
    if (trimmed(sdb1.name) != trimmed(sbk1.name))
        result.record(std::string(ERROR), "set_list_name_sync",
                      "Set List " + index + " name mismatch: SDB1=" + quoted_text(sdb1.name) + " SBK1=" + quoted_text(sbk1.name));
    const std::size_t count = std::min(sdb1.slots.size(), sbk1.slots.size());
    for (std::size_t i = 0; i < count && i < static_cast<std::size_t>(SET_LIST_SLOT_COUNT); ++i) {
        const PcgSetListSlot& a = sdb1.slots[i];
        const PcgSetListSlot& b = sbk1.slots[i];
        const std::string sdb1_name = trimmed(a.name);
        std::string sbk1_name = trimmed(b.name);
        if (sbk1_name.empty()) sbk1_name = trimmed(read_shifted_sbk1_name(data, b.offset, static_cast<std::int64_t>(i)));
        if (sdb1_name.empty() && sbk1_name.empty() && a.reference_hex == BLANK_REFERENCE && b.reference_hex == BLANK_REFERENCE)
            continue;
        if (a.reference_hex == NAUTILUS_OPAQUE_SDB1 && b.reference_hex == BLANK_REFERENCE && !sdb1_name.empty() &&
            sbk1_name == sdb1_name)
            continue;
        if (sdb1_name != sbk1_name) {
            result.record(std::string(ERROR), "set_list_slot_name_sync",
                          "Set List " + index + " slot " + zero_padded(static_cast<std::int64_t>(i)) + " name mismatch: SDB1=" +
                              quoted_text(sdb1_name) + " SBK1=" + quoted_text(sbk1_name));
            return;
        }
        if (!sdb1_name.empty() && a.reference_hex == BLANK_REFERENCE && b.reference_hex == BLANK_REFERENCE) {
            result.record(std::string(blocked.count(sdb1_name) ? WARNING : ERROR), "named_slot_blank_reference",
                          "Set List " + index + " slot " + zero_padded(static_cast<std::int64_t>(i)) + " (" + sdb1_name +
                              ") has a blank Program/Combi reference.");
            return;
        }
    }
}

// Each slot the writer wrote a sound into, and each it left empty for a sound that found no place,
// as the file holds it; without the writer's slots, every named slot of the Set Lists `lists`.
void check_slots_as_written(PcgExportIntegrityResult& result, ByteView data, const PcgInventory& inventory,
                            const std::vector<const PcgBankMap*>& held, const std::optional<WriterFacts>& writer,
                            const std::vector<std::int64_t>& lists, const ShownKeyboard& platform) {
    BanksById banks;
    for (const PcgBankMap* bank : held) banks[{bank->object_type, bank->device_bank_id}] = bank;
    const auto slot_pair = [&](std::int64_t list, std::int64_t slot) -> std::pair<const PcgSetListSlot*, const PcgSetListSlot*> {
        const PcgSetListMap* sdb1 = map_of(inventory.set_list_maps, list);
        const PcgSetListMap* sbk1 = map_of(inventory.set_list_bank_maps, list);
        if (!sdb1 || !sbk1 || slot < 0 || slot >= static_cast<std::int64_t>(sdb1->slots.size()) ||
            slot >= static_cast<std::int64_t>(sbk1->slots.size()))
            return {nullptr, nullptr};
        return {&sdb1->slots[static_cast<std::size_t>(slot)], &sbk1->slots[static_cast<std::size_t>(slot)]};
    };
    if (!writer || (writer->written_slots.empty() && writer->emptied_slots.empty())) {
        for (std::int64_t list : lists)
            if (const PcgSetListMap* sdb1 = map_of(inventory.set_list_maps, list))
                for (const PcgSetListSlot& slot : sdb1->slots)
                    if (const auto [a, b] = slot_pair(list, slot.index); a && b && !trimmed(a->name).empty())
                        check_written_slot(result, data, list, *a, *b, banks, platform);
        return;
    }
    for (const auto& [list, slot] : writer->written_slots)
        if (const auto [a, b] = slot_pair(list, slot); a && b) check_written_slot(result, data, list, *a, *b, banks, platform);
    for (const auto& [list, slot] : writer->emptied_slots)
        if (const auto [a, b] = slot_pair(list, slot); a && b) check_emptied_slot(result, list, *a, *b);
}

}  // namespace

Json PcgIntegrityIssue::to_dict() const {
    Json out = Json::object();
    out["level"] = level;
    out["check"] = check;
    out["message"] = message;
    out["detail"] = detail;
    return out;
}

void PcgExportIntegrityResult::record(std::string level, std::string check, std::string message, std::string detail) {
    if (level == ERROR) passed = false;
    issues.push_back({std::move(level), std::move(check), std::move(message), std::move(detail)});
}

Json PcgExportIntegrityResult::to_dict() const {
    Json out = Json::object();
    out["pcgPath"] = pcg_path;
    out["passed"] = passed;
    out["issueCount"] = issues.size();
    out["errors"] = std::count_if(issues.begin(), issues.end(), [](const auto& i) { return i.level == ERROR; });
    out["warnings"] = std::count_if(issues.begin(), issues.end(), [](const auto& i) { return i.level == WARNING; });
    Json list = Json::array();
    for (const PcgIntegrityIssue& issue : issues) list.push_back(issue.to_dict());
    out["issues"] = std::move(list);
    return out;
}

PcgExportIntegrityResult validate_exported_pcg(const Dir& folder, const std::filesystem::path& name,
                                               const std::optional<PlanFacts>& merge_plan,
                                               const std::optional<WriterFacts>& set_list_result,
                                               const SavedSet& saved_set) {
    PcgExportIntegrityResult result;
    result.pcg_path = folder.shown_for(name).string();
    if (!folder.entry(name)) {
        result.record(std::string(ERROR), "pcg_exists", "Exported PCG does not exist: " + result.pcg_path);
        return result;
    }
    const Bytes data = folder.read(name, PCG_MAX_BYTES);
    return validate_exported_pcg_bytes(data, result.pcg_path, merge_plan, set_list_result, saved_set);
}

namespace {

PcgExportIntegrityResult validate_parsed(ByteView data, const PcgInventory& inventory, std::string_view pcg_path,
                                         const std::optional<PlanFacts>& merge_plan,
                                         const std::optional<WriterFacts>& set_list_result,
                                         const SavedSet& saved_set, const BankChunkWalk* known_walk);

}  // namespace

PcgExportIntegrityResult validate_exported_pcg_bytes(ByteView data, std::string_view pcg_path,
                                                     const std::optional<PlanFacts>& merge_plan,
                                                     const std::optional<WriterFacts>& set_list_result,
                                                     const SavedSet& saved_set) {
    // The finished set is checked once: not remembered.
    const std::shared_ptr<const PcgInventory> parsed = [&] {
        const PcgInventoryUnremembered once;
        return shared_pcg_inventory_bytes(data, std::string(pcg_path), DEFAULT_PCG_MAX_DEPTH, 0);
    }();
    return validate_parsed(data, *parsed, pcg_path, merge_plan, set_list_result, saved_set, nullptr);
}

PcgExportIntegrityResult validate_exported_pcg_bytes(const std::shared_ptr<const Bytes>& data, std::string_view pcg_path,
                                                     const std::optional<PlanFacts>& merge_plan,
                                                     const std::optional<WriterFacts>& set_list_result,
                                                     const SavedSet& saved_set,
                                                     const BankChunkWalk* walk) {
    const std::shared_ptr<const PcgInventory> parsed = shared_pcg_inventory_bytes(data, pcg_path);
    return validate_parsed(*data, *parsed, pcg_path, merge_plan, set_list_result, saved_set, walk);
}

namespace {

PcgExportIntegrityResult validate_parsed(ByteView data, const PcgInventory& inventory, std::string_view pcg_path,
                                         const std::optional<PlanFacts>& merge_plan,
                                         const std::optional<WriterFacts>& set_list_result,
                                         const SavedSet& saved_set, const BankChunkWalk* known_walk) {
    PcgExportIntegrityResult result;
    result.pcg_path = std::string(pcg_path);

    std::optional<BankChunkWalk> walked;
    if (!known_walk) walked = walk_bank_chunks(data);
    const BankChunkWalk& walk = known_walk ? *known_walk : *walked;
    // The tree as the loader reads it first: a head out of place is what it meets before any bank.
    const bool heads_whole = check_chunk_heads(result, data);
    check_chunks(result, walk, heads_whole);
    const std::vector<const PcgBankMap*> banks = held_banks(inventory, walk);
    if (walk.whole && heads_whole) check_presence_bits(result, data, banks);
    // Banks and slots are named as the keyboard the file is for shows them.
    const ShownKeyboard platform{data};
    check_slot_targets(result, inventory, banks, saved_bank_slots(saved_set), platform);

    if (inventory.set_list_maps.empty()) {
        result.record(std::string(ERROR), "sdb1_present", "Exported PCG has no decoded SDB1 Set List maps.");
        return result;
    }
    if (inventory.set_list_bank_maps.empty()) {
        result.record(std::string(ERROR), "sbk1_present",
                      "Exported PCG has no decoded SBK1 Set List bank. Nautilus will ignore SDB1-only patches.");
        return result;
    }
    if (set_list_result && !set_list_result->sbk1_mirrored)
        result.record(std::string(ERROR), "sbk1_mirrored", "Set List writer did not mirror SBK1. The Nautilus reads SBK1, not SDB1.");
    const std::set<std::string> blocked = blocked_names(merge_plan);
    if (merge_plan) {
        for (const PlannedSlotReference& reference : merge_plan->patch_references) {
            // A sound that found no place leaves its slot empty, which the slot checks below see.
            if (!reference.placed) continue;
            if (reference.reference_hex != BLANK_REFERENCE || reference.allocation_status == "rom_reference") continue;
            result.record(std::string(blocked.count(reference.display_name) ? WARNING : ERROR), "blank_set_list_reference",
                          "Set List " + zero_padded(reference.target_set_list_index) + " slot " + zero_padded(reference.target_slot_index) +
                              " (" + reference.display_name + ") has a blank reference.",
                          reference.detail);
        }
    }
    const std::vector<std::int64_t> lists = target_set_list_indexes(merge_plan, set_list_result);
    const std::shared_ptr<const PcgInventory> saved = saved_set_lists(saved_set);
    for (std::int64_t index : lists) {
        const PcgSetListMap* sdb1 = map_of(inventory.set_list_maps, index);
        const PcgSetListMap* sbk1 = map_of(inventory.set_list_bank_maps, index);
        if (!sdb1 || !sbk1) {
            result.record(std::string(ERROR), "set_list_pair", "Set List " + zero_padded(index) + " is missing from SDB1 or SBK1.");
            continue;
        }
        if (kept_as_saved(*sdb1, *sbk1, saved.get())) continue;
        check_set_list(result, data, *sdb1, *sbk1, blocked);
    }
    check_slots_as_written(result, data, inventory, banks, set_list_result, lists, platform);
    return result;
}

}  // namespace

}  // namespace quorvex::export_verification
