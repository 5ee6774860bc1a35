#include "parsers/chunk_reader.hpp"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <utility>

#include "parsers/set_files.hpp"
#include "files/folder/dir.hpp"
#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/held/file_reads.hpp"
#include "files/sets/held_set_files.hpp"
#include "files/folder/held_acts.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

constexpr std::size_t COMPACT_TOP_LEVEL_CHUNKS = 20;
constexpr std::size_t LISTED_NAME_CANDIDATES = 500;
constexpr std::size_t LISTED_NAME_TABLES = 100;
constexpr std::size_t BANK_SLOT_EXAMPLES = 16;
constexpr std::size_t SET_LIST_SLOT_EXAMPLES = 128;

// Records have fixed, distinct keys, so members are appended without the ordered map's search
// for an existing key; a compact inventory holds some 30,000 Set List slots.
class RecordJson {
public:
    explicit RecordJson(std::size_t members) { object().reserve(members); }
    template <typename Value>
    RecordJson& add(std::string_view key, Value&& value) {
        object().Json::object_t::Container::emplace_back(std::string(key), Json(std::forward<Value>(value)));
        return *this;
    }
    Json take() { return std::move(out_); }

private:
    Json::object_t& object() { return out_.get_ref<Json::object_t&>(); }
    Json out_ = Json::object();
};

template <typename Record>
Json first_records(const std::vector<Record>& records, std::size_t limit) {
    Json out = Json::array();
    for (std::size_t i = 0; i < records.size() && i < limit; ++i) out.push_back(records[i].to_json());
    return out;
}

// The first four bytes as text; bytes above 0x7F become U+FFFD.
std::string magic_text(ByteView data) {
    std::string out;
    for (std::uint8_t b : data.sub(0, 4)) {
        if (b > 0x7F) {
            out += "\xEF\xBF\xBD";
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> count_tags(const std::vector<const PcgChunk*>& flat) {
    std::vector<std::pair<std::string, std::int64_t>> counts;
    std::map<std::string, std::size_t> position;
    for (const PcgChunk* chunk : flat) {
        auto [it, added] = position.try_emplace(chunk->tag, counts.size());
        if (added) counts.emplace_back(chunk->tag, 0);
        ++counts[it->second].second;
    }
    return counts;
}

void add_readiness_warnings(PcgInventory& inventory) {
    auto& warnings = inventory.warnings;
    if (inventory.chunks.empty()) warnings.emplace_back(PCG_WARNING_NO_CHUNKS);
    if (inventory.name_candidates.empty()) warnings.emplace_back(PCG_WARNING_NO_NAMES);
    if (inventory.bank_maps.empty()) warnings.emplace_back(PCG_WARNING_NO_BANK_MAPS);
    if (inventory.set_list_maps.empty()) warnings.emplace_back(PCG_WARNING_NO_SET_LIST_MAPS);
    if (inventory.set_list_bank_maps.empty() && inventory.chunk_tag_count("SBK1") > 0)
        warnings.emplace_back(PCG_WARNING_SBK1_UNDECODED);
}

// Keyed by the file's whole identity (device, inode, size and times): a link and its target, or two
// spellings of one path, share a key, and a rewritten file has a new one.
std::mutex presence_mutex;
std::map<FileIdentity, bool>& presence_cache() {
    static std::map<FileIdentity, bool> cache;
    return cache;
}

std::optional<bool> remembered_presence(const FileIdentity& identity) {
    std::lock_guard<std::mutex> lock(presence_mutex);
    auto found = presence_cache().find(identity);
    if (found == presence_cache().end()) return std::nullopt;
    return found->second;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// JSON forms

Json PcgChunk::to_json(bool include_children) const {
    Json out = Json::object();
    out["tag"] = tag;
    out["offset"] = offset;
    out["length"] = length;
    out["dataOffset"] = data_offset;
    out["endOffset"] = end_offset;
    out["depth"] = depth;
    out["childCount"] = children.size();
    if (include_children) {
        Json list = Json::array();
        for (const PcgChunk& child : children) list.push_back(child.to_json(true));
        out["children"] = std::move(list);
    }
    return out;
}

Json PcgNameCandidate::to_json() const {
    return RecordJson(4).add("text", text).add("offset", offset).add("parent_tag", parent_tag)
        .add("parent_offset", parent_offset).take();
}

Json PcgNameTable::to_json() const {
    return RecordJson(6).add("parent_tag", parent_tag).add("parent_offset", parent_offset).add("stride", stride)
        .add("count", count).add("first_offset", first_offset).add("examples", examples).take();
}

Json PcgObjectSlot::to_json() const {
    return RecordJson(6).add("index", index).add("slot", slot).add("name", name).add("offset", offset)
        .add("size", size).add("name_offset", name_offset).take();
}

Json PcgBankMap::to_json(bool include_slots) const {
    Json out = Json::object();
    out["objectType"] = object_type;
    out["sourceTag"] = source_tag;
    out["bankIndex"] = bank_index;
    out["deviceBankId"] = device_bank_id;
    out["identityGroup"] = identity_group;
    out["identityIndex"] = identity_index;
    out["label"] = label;
    out["offset"] = offset;
    out["dataOffset"] = data_offset;
    out["length"] = length;
    out["headerCount"] = header_count;
    out["objectSize"] = object_size;
    out["headerSize"] = header_size;
    out["confidence"] = confidence;
    out["reason"] = reason;
    out["slotCount"] = slots.size();
    if (include_slots) {
        out["slots"] = first_records(slots, slots.size());
    } else {
        out["slotExamples"] = first_records(slots, BANK_SLOT_EXAMPLES);
    }
    return out;
}

Json PcgSetListSlot::to_json() const {
    RecordJson out(19);
    out.add("index", index).add("slot", slot).add("page", page).add("page_slot", page_slot).add("name", name);
    out.add("offset", offset).add("name_offset", name_offset).add("reference_hex", reference_hex);
    out.add("inferred_type", inferred_type).add("inferred_bank", inferred_bank).add("inferred_slot", inferred_slot);
    out.add("inferred_name", inferred_name).add("confidence", confidence).add("ref_type", ref_type);
    out.add("ref_bank_index", ref_bank_index).add("ref_patch_number", ref_patch_number).add("color", color);
    out.add("volume", volume).add("comment", comment);
    return out.take();
}

Json PcgSetListMap::to_json(bool include_slots) const {
    Json out = Json::object();
    out["index"] = index;
    out["name"] = name;
    out["offset"] = offset;
    out["nameOffset"] = name_offset;
    out["slotCount"] = slot_count;
    out["objectSize"] = object_size;
    out["storage"] = storage;
    out["slotRecordSize"] = slot_record_size;
    out["confidence"] = confidence;
    out["reason"] = reason;
    if (include_slots) {
        out["slots"] = first_records(slots, slots.size());
    } else {
        out["slotExamples"] = first_records(slots, SET_LIST_SLOT_EXAMPLES);
    }
    return out;
}

Json PcgInventory::to_json(bool include_chunks) const {
    Json out = Json::object();
    out["path"] = path;
    out["size"] = size;
    out["magic"] = magic;
    out["validKorgHeader"] = valid_korg_header;
    out["chunkCount"] = flatten_chunks(chunks).size();
    Json top = Json::array();
    const std::size_t listed = include_chunks ? chunks.size() : std::min(chunks.size(), COMPACT_TOP_LEVEL_CHUNKS);
    for (std::size_t i = 0; i < listed; ++i) top.push_back(chunks[i].to_json(include_chunks));
    out["chunks"] = std::move(top);
    Json tags = Json::object();
    auto sorted_tags = chunk_tags;
    std::sort(sorted_tags.begin(), sorted_tags.end());
    for (const auto& [tag, count] : sorted_tags) tags[tag] = count;
    out["chunkTags"] = std::move(tags);
    out["nameCandidateCount"] = name_candidates.size();
    out["nameCandidates"] = first_records(name_candidates, LISTED_NAME_CANDIDATES);
    out["nameTables"] = first_records(name_tables, LISTED_NAME_TABLES);
    out["bankMapCount"] = bank_maps.size();
    Json banks = Json::array();
    for (const PcgBankMap& bank : bank_maps) banks.push_back(bank.to_json(include_chunks));
    out["bankMaps"] = std::move(banks);
    out["setListMapCount"] = set_list_maps.size();
    std::size_t slot_total = 0;
    for (const PcgSetListMap& map : set_list_maps) slot_total += map.slots.size();
    out["setListSlotCount"] = slot_total;
    Json maps = Json::array();
    for (const PcgSetListMap& map : set_list_maps) maps.push_back(map.to_json(include_chunks));
    out["setListMaps"] = std::move(maps);
    out["setListBankMapCount"] = set_list_bank_maps.size();
    Json bank_lists = Json::array();
    for (const PcgSetListMap& map : set_list_bank_maps) bank_lists.push_back(map.to_json(include_chunks));
    out["setListBankMaps"] = std::move(bank_lists);
    out["warnings"] = warnings;
    return out;
}

const PcgSetListMap* PcgInventory::set_list_bank(std::int64_t index) const noexcept {
    for (const PcgSetListMap& map : set_list_bank_maps)
        if (map.index == index) return &map;
    return nullptr;
}

std::int64_t PcgInventory::chunk_tag_count(std::string_view tag) const noexcept {
    for (const auto& [name, count] : chunk_tags) {
        if (name == tag) return count;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Entry points

std::string normalized_path_text(std::string_view path) {
    if (path.empty()) return {};
    std::string root;
    if (path.front() == '/') root = path.size() >= 2 && path[1] == '/' && (path.size() == 2 || path[2] != '/') ? "//" : "/";
    std::string out = root;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view part = path.substr(pos, next - pos);
        if (!part.empty() && part != ".") {
            if (out.size() > root.size()) out.push_back('/');
            out.append(part);
        }
        pos = next + 1;
    }
    return out.empty() ? "." : out;
}

namespace {

struct RememberedInventory {
    std::string path;
    int max_depth = 0;
    int max_name_candidates = 0;
    std::shared_ptr<const Bytes> bytes;  // the caller's own when held in common, else a copy
    std::shared_ptr<const PcgInventory> inventory;
};

// Newest first. A few sets of 30 MB at most are kept: enough for the donors and the working copy
// of one export.
constexpr std::size_t REMEMBERED_INVENTORIES = 6;
thread_local std::list<RememberedInventory>* remembered_inventories = nullptr;
thread_local std::uint64_t current_scope = 0;
thread_local std::uint64_t scopes_begun = 0;
thread_local int unremembered_depth = 0;
thread_local int name_candidates_kept = 0;  // 0: as each caller asks

int names_asked(int max_name_candidates) noexcept {
    return name_candidates_kept > 0 && max_name_candidates > name_candidates_kept ? name_candidates_kept
                                                                                  : max_name_candidates;
}

PcgInventory inventory_of_bytes(ByteView data, std::string_view path, int max_depth, int max_name_candidates);

bool remembering() noexcept { return remembered_inventories != nullptr && unremembered_depth == 0; }

// Inventories made from bytes held in common, known by those bytes for as long as anyone holds
// both: a set a cache keeps parsed (a donor) is not parsed again by the next request that reads it.
struct HeldInventory {
    std::weak_ptr<const Bytes> bytes;
    std::string path;
    int max_depth = 0;
    int max_name_candidates = 0;
    std::weak_ptr<const PcgInventory> inventory;
};

struct HeldInventories {
    std::mutex mutex;
    std::vector<HeldInventory> entries;
};

HeldInventories& held_inventories() {
    static HeldInventories held;
    return held;
}

std::shared_ptr<const PcgInventory> inventory_held_with(const std::shared_ptr<const Bytes>& bytes,
                                                        const std::string& path, int max_depth,
                                                        int max_name_candidates) {
    if (!bytes) return nullptr;
    HeldInventories& held = held_inventories();
    std::lock_guard lock(held.mutex);
    // Where names are not read, one parsed with more of them does as well.
    auto names_do = [&](int held_names) {
        return held_names == max_name_candidates ||
               (name_candidates_kept > 0 && max_name_candidates > 0 && held_names > max_name_candidates);
    };
    for (const HeldInventory& entry : held.entries)
        if (entry.path == path && entry.max_depth == max_depth && names_do(entry.max_name_candidates) &&
            entry.bytes.lock() == bytes)
            if (std::shared_ptr<const PcgInventory> inventory = entry.inventory.lock()) return inventory;
    return nullptr;
}

void hold_inventory_with(const std::shared_ptr<const Bytes>& bytes, const std::string& path, int max_depth,
                         int max_name_candidates, const std::shared_ptr<const PcgInventory>& inventory) {
    if (!bytes) return;
    HeldInventories& held = held_inventories();
    std::lock_guard lock(held.mutex);
    std::erase_if(held.entries, [](const HeldInventory& entry) { return entry.bytes.expired() || entry.inventory.expired(); });
    held.entries.push_back({bytes, path, max_depth, max_name_candidates, inventory});
}

// The inventory of `data`: the one already made from `held` where someone keeps it, else parsed.
std::shared_ptr<const PcgInventory> inventory_for(ByteView data, const std::shared_ptr<const Bytes>& held,
                                                  std::string_view path, int max_depth, int max_name_candidates) {
    const std::string text = normalized_path_text(path);
    if (std::shared_ptr<const PcgInventory> known = inventory_held_with(held, text, max_depth, max_name_candidates))
        return known;
    auto inventory = std::make_shared<const PcgInventory>(inventory_of_bytes(data, path, max_depth, max_name_candidates));
    hold_inventory_with(held, text, max_depth, max_name_candidates, inventory);
    return inventory;
}

// Whether two views of one size hold the same bytes, compared a block at a time from the end: a
// working copy just written differs from its earlier versions near its end (its Set Lists and the
// checksums of their banks), so a whole pass over the 30 MB is left for bytes that are the same.
bool same_bytes_from_end(ByteView a, ByteView b) {
    constexpr std::size_t BLOCK = std::size_t{256} << 10;
    for (std::size_t end = a.size(); end > 0;) {
        const std::size_t begin = end > BLOCK ? end - BLOCK : 0;
        if (std::memcmp(a.data() + begin, b.data() + begin, end - begin) != 0) return false;
        end = begin;
    }
    return true;
}

// `held`, when given, holds `data` itself: remembered without a copy, and known again by itself.
// When the scope holds the same bytes already, `adopted` (when given) receives the scope's copy,
// which then stands for `held` among the files held in common, so the caller can let its own go.
std::shared_ptr<const PcgInventory> remembered_inventory(ByteView data, const std::shared_ptr<const Bytes>& held,
                                                         std::string_view path, int max_depth,
                                                         int max_name_candidates,
                                                         std::shared_ptr<const Bytes>* adopted = nullptr) {
    max_name_candidates = names_asked(max_name_candidates);
    if (unremembered_depth > 0)
        return std::make_shared<const PcgInventory>(inventory_of_bytes(data, path, max_depth, max_name_candidates));
    if (!remembering()) return inventory_for(data, held, path, max_depth, max_name_candidates);
    auto& remembered = *remembered_inventories;
    const std::string text = normalized_path_text(path);
    // Each entry's bytes are compared with the data once: a working copy of 30 MB that has just
    // been written differs from its earlier versions only near its end.
    std::vector<std::pair<const RememberedInventory*, bool>> compared;
    auto holds_data = [&](const RememberedInventory& entry) {
        if (entry.bytes == held) return true;
        if (entry.bytes->size() != data.size()) return false;
        for (const auto& [seen, same] : compared)
            if (seen == &entry) return same;
        const bool same = same_bytes_from_end(data, ByteView(*entry.bytes));
        compared.emplace_back(&entry, same);
        return same;
    };
    auto adopt = [&](const std::shared_ptr<const Bytes>& kept) {
        if (!held || kept == held) return;
        reshare_set_file(held, kept);
        if (adopted) *adopted = kept;
    };
    for (auto it = remembered.begin(); it != remembered.end(); ++it) {
        if (it->path != text || it->max_depth != max_depth || it->max_name_candidates != max_name_candidates) continue;
        if (!holds_data(*it)) continue;
        remembered.splice(remembered.begin(), remembered, it);
        adopt(remembered.front().bytes);
        return remembered.front().inventory;
    }
    // The same bytes asked for another way share one copy.
    std::shared_ptr<const Bytes> bytes;
    for (const RememberedInventory& entry : remembered) {
        if (entry.path != text || !holds_data(entry)) continue;
        bytes = entry.bytes;
        break;
    }
    // An older version of the same file is not asked for again once the file has moved on (a
    // working copy only moves forward): only the newest is kept, however it was asked for, and the
    // older ones go before the newest is parsed.
    remembered.remove_if([&](const RememberedInventory& entry) {
        if (entry.path != text) return false;
        if (entry.max_depth == max_depth && entry.max_name_candidates == max_name_candidates) return true;
        return entry.bytes != bytes && !holds_data(entry);
    });
    auto inventory = inventory_for(data, bytes ? bytes : held, path, max_depth, max_name_candidates);
    if (bytes) adopt(bytes);
    else bytes = held ? held : std::make_shared<const Bytes>(data.to_bytes());
    remembered.push_front({text, max_depth, max_name_candidates, std::move(bytes), inventory});
    if (remembered.size() > REMEMBERED_INVENTORIES) remembered.pop_back();
    return inventory;
}

}  // namespace

PcgInventoryScope::PcgInventoryScope() {
    if (remembered_inventories != nullptr) return;
    remembered_inventories = new std::list<RememberedInventory>();
    outermost_ = true;
    current_scope = ++scopes_begun;
}

PcgInventoryScope::~PcgInventoryScope() {
    if (!outermost_) return;
    delete remembered_inventories;
    remembered_inventories = nullptr;
    current_scope = 0;
}

std::uint64_t PcgInventoryScope::current() noexcept { return current_scope; }

PcgInventoryScopeSetAside::PcgInventoryScopeSetAside() noexcept
    : remembered_(std::exchange(remembered_inventories, nullptr)), scope_(std::exchange(current_scope, 0)) {}

PcgInventoryScopeSetAside::~PcgInventoryScopeSetAside() {
    remembered_inventories = static_cast<std::list<RememberedInventory>*>(remembered_);
    current_scope = scope_;
}

PcgInventoryUnremembered::PcgInventoryUnremembered() noexcept { ++unremembered_depth; }

PcgInventoryUnremembered::~PcgInventoryUnremembered() { --unremembered_depth; }

PcgNameCandidatesKept::PcgNameCandidatesKept(int kept) noexcept : outer_(name_candidates_kept) {
    if (kept > 0 && (outer_ <= 0 || kept < outer_)) name_candidates_kept = kept;
}

PcgNameCandidatesKept::~PcgNameCandidatesKept() { name_candidates_kept = outer_; }

PcgInventory parse_pcg_inventory_bytes(ByteView data, std::string_view path, int max_depth, int max_name_candidates) {
    if (!remembering()) return inventory_of_bytes(data, path, max_depth, names_asked(max_name_candidates));
    return *remembered_inventory(data, nullptr, path, max_depth, max_name_candidates);
}

std::shared_ptr<const PcgInventory> shared_pcg_inventory_bytes(ByteView data, std::string_view path, int max_depth,
                                                               int max_name_candidates) {
    return remembered_inventory(data, nullptr, path, max_depth, max_name_candidates);
}

std::shared_ptr<const PcgInventory> shared_pcg_inventory_bytes(const std::shared_ptr<const Bytes>& data,
                                                               std::string_view path, int max_depth,
                                                               int max_name_candidates) {
    return remembered_inventory(*data, data, path, max_depth, max_name_candidates);
}

void hold_pcg_inventory_with(const std::shared_ptr<const Bytes>& data, std::string_view path,
                             const std::shared_ptr<const PcgInventory>& inventory, int max_depth,
                             int max_name_candidates) {
    if (!data || !inventory) return;
    hold_inventory_with(data, normalized_path_text(path), max_depth, names_asked(max_name_candidates), inventory);
}

namespace {

PcgInventory inventory_of_bytes(ByteView data, std::string_view path, int max_depth, int max_name_candidates) {
    PcgInventory inventory;
    inventory.path = normalized_path_text(path);
    inventory.size = static_cast<std::int64_t>(data.size());
    inventory.magic = magic_text(data);
    inventory.valid_korg_header = data.starts_with("KORG");
    if (!inventory.valid_korg_header) inventory.warnings.emplace_back(PCG_WARNING_NO_KORG_SIGNATURE);

    inventory.chunks = pcg_detail::parse_top_level_chunks(data, max_depth, inventory.warnings);
    const std::vector<const PcgChunk*> flat = flatten_chunks(inventory.chunks);
    inventory.chunk_tags = count_tags(flat);
    inventory.name_candidates = pcg_detail::extract_name_candidates(data, flat, max_name_candidates);
    inventory.name_tables = pcg_detail::detect_name_tables(inventory.name_candidates);
    inventory.bank_maps = pcg_detail::decode_bank_maps(data, flat);
    const pcg_detail::ObjectNameIndex names(inventory.bank_maps);
    inventory.set_list_maps = pcg_detail::decode_set_list_maps(data, flat, names);
    inventory.set_list_bank_maps =
        pcg_detail::decode_sbk1_set_list_maps(data, flat, names, &inventory.warnings, &inventory.set_list_maps);
    add_readiness_warnings(inventory);
    return inventory;
}

}  // namespace

namespace {

PcgInventory unread_inventory(const std::string& text, const std::exception& error) {
    if (!is_os_error(error) && !dynamic_cast<const FileRefusal*>(&error)) throw;
    PcgInventory failed;
    failed.path = text;
    failed.warnings.push_back(std::string(PCG_WARNING_READ_FAILED) + error.what());
    return failed;
}

}  // namespace

namespace {

// The text an inventory records its .PCG by: its whole path, a name below the set's folder joined
// to that folder.
std::string inventory_text(const SetRef& set, const std::filesystem::path& path) {
    return path.empty() ? std::string(1, '.') : normalized_path_text(whole_in_set(set, path).native());
}

// The name the file is read by: the name below its set's folder as handed, else the whole path.
std::filesystem::path read_name(const SetRef& set, const std::filesystem::path& path, const std::string& text) {
    return !set.root.empty() && !path.empty() && path.is_relative() ? path : std::filesystem::path(text);
}

}  // namespace

std::shared_ptr<const PcgInventory> shared_pcg_inventory(const std::filesystem::path& path, int max_depth,
                                                         int max_name_candidates, Bytes* file_bytes) {
    return shared_pcg_inventory(SetRef{}, path, max_depth, max_name_candidates, file_bytes);
}

std::shared_ptr<const PcgInventory> shared_pcg_inventory(const SetRef& set, const std::filesystem::path& path,
                                                         int max_depth, int max_name_candidates, Bytes* file_bytes) {
    if (!remembering())
        return std::make_shared<const PcgInventory>(parse_pcg_inventory(set, path, max_depth, max_name_candidates, file_bytes));
    const std::string text = inventory_text(set, path);
    const std::filesystem::path name = read_name(set, path, text);
    // The bytes the scope remembers are the ones held in common: the file's other readers in the
    // scope take them instead of reading it again, and the scope holds no copy of its own. A
    // caller's own copy is made from them, so the file is read once and held twice at most.
    std::shared_ptr<const Bytes> bytes;
    try {
        bytes = read_shared_set_file(set_ref_for(set, name), name, SetFileKind::Pcg);
    } catch (const std::exception& error) {
        return std::make_shared<const PcgInventory>(unread_inventory(text, error));
    }
    auto inventory = remembered_inventory(*bytes, bytes, text, max_depth, max_name_candidates, &bytes);
    if (file_bytes) *file_bytes = *bytes;
    return inventory;
}

PcgInventory parse_pcg_inventory(const std::filesystem::path& path, int max_depth, int max_name_candidates,
                                 Bytes* file_bytes) {
    return parse_pcg_inventory(SetRef{}, path, max_depth, max_name_candidates, file_bytes);
}

PcgInventory parse_pcg_inventory(const SetRef& set, const std::filesystem::path& path, int max_depth,
                                 int max_name_candidates, Bytes* file_bytes) {
    if (remembering()) return *shared_pcg_inventory(set, path, max_depth, max_name_candidates, file_bytes);
    const std::string text = inventory_text(set, path);
    const std::filesystem::path name = read_name(set, path, text);
    // Bytes the caller keeps are read into a buffer of their own; others are those held already
    // or a read into the kept scratch.
    std::optional<SetFileBytes> parsed_only;
    Bytes kept;
    try {
        const SetRef in_set = set_ref_for(set, name);
        if (file_bytes) kept = read_set_file(in_set, name, SetFileKind::Pcg);
        else parsed_only.emplace(in_set, name, SetFileKind::Pcg);
    } catch (const std::exception& error) {
        return unread_inventory(text, error);
    }
    const Bytes& data = parsed_only ? parsed_only->bytes() : kept;
    PcgInventory inventory = parse_pcg_inventory_bytes(data, text, max_depth, max_name_candidates);
    if (file_bytes) *file_bytes = std::move(kept);
    return inventory;
}

PcgInventory parse_pcg_bank_inventory(const std::filesystem::path& path) { return parse_pcg_bank_inventory(SetRef{}, path); }

PcgInventory parse_pcg_bank_inventory(const SetRef& set, const std::filesystem::path& path) {
    const std::string text = inventory_text(set, path);
    const std::filesystem::path name = read_name(set, path, text);
    PcgInventory inventory;
    inventory.path = text;
    ScratchBytes scratch;
    Bytes& data = scratch.bytes();
    try {
        // Into the kept room, through the one descriptor opened as a file of the set.
        const UniqueFd fd = open_set_file(set_ref_for(set, name), name, set_file_cap(SetFileKind::Pcg));
        read_held_file_into(fd, set_file_cap(SetFileKind::Pcg), data, text);
    } catch (const std::exception& error) {
        if (!is_os_error(error) && !dynamic_cast<const FileRefusal*>(&error)) throw;
        inventory.warnings.push_back(std::string(PCG_WARNING_READ_FAILED) + error.what());
        return inventory;
    }
    inventory.size = static_cast<std::int64_t>(data.size());
    inventory.magic = magic_text(data);
    inventory.valid_korg_header = ByteView(data).starts_with("KORG");
    if (!inventory.valid_korg_header) inventory.warnings.emplace_back(PCG_WARNING_NO_KORG_SIGNATURE);
    const std::vector<PcgChunk> chunks = pcg_detail::parse_top_level_chunks(data, DEFAULT_PCG_MAX_DEPTH, inventory.warnings);
    inventory.bank_maps = pcg_detail::decode_bank_maps(data, flatten_chunks(chunks));
    return inventory;
}

namespace {

bool holds_sdb1(ByteView data) {
    std::vector<std::string> discarded;
    const std::vector<PcgChunk> top = pcg_detail::parse_top_level_chunks(data, DEFAULT_PCG_MAX_DEPTH, discarded);
    const std::vector<const PcgChunk*> flat = flatten_chunks(top);
    return std::any_of(flat.begin(), flat.end(), [](const PcgChunk* c) { return c->tag == "SDB1"; });
}

}  // namespace

bool pcg_has_set_list_maps(const std::filesystem::path& path, const SetRef& set) {
    // One descriptor: the identity the answer is remembered under and the bytes it is made of come
    // from the same open file, so a file put at the name meanwhile never lends its answer to another.
    try {
        const SetRef in_set = set_ref_for(set, path);
        const UniqueFd fd = open_set_file(in_set, path, set_file_cap(SetFileKind::Pcg));
        const FileIdentity identity = identity_of(held_status(fd, path));
        if (std::optional<bool> known = remembered_presence(identity)) return *known;
        // Bytes another reader holds of this very file (the identity they were read with is the one
        // opened here) are not read again.
        if (const std::shared_ptr<const Bytes> shared = held_set_file(fd, SetFileKind::Pcg)) {
            return remember_set_list_maps(identity, ByteView(*shared));
        }
        const Bytes data = read_whole(fd, PCG_MAX_BYTES, path);
        const bool found = holds_sdb1(ByteView(data));
        // Remembered only when the file stood still while it was read.
        if (identity_of(held_status(fd, path)) == identity) remember_set_list_maps(identity, ByteView(data));
        return found;
    } catch (const FileError& fault) {
        // The computer's fault (out of open files or memory, a failing disk), never a verdict on the set.
        if (is_computer_fault(fault.error_number())) throw;
    } catch (const FilePermissionError&) {
    } catch (const ValueError&) {  // a refused file (not ordinary, over its cap), a path the system cannot take
    }
    return false;
}

bool remember_set_list_maps(const FileIdentity& identity, ByteView bytes) {
    const bool found = holds_sdb1(bytes);
    if (identity_cannot_tell_a_rewrite(identity)) return found;  // a rewrite in place may leave it looking as it was
    std::lock_guard<std::mutex> lock(presence_mutex);
    presence_cache()[identity] = found;
    return found;
}

}  // namespace quorvex
