#include "core/pcg/inventory_cache.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <tuple>

#include "files/identity/file_answers.hpp"
#include "files/identity/hashing.hpp"
#include "files/sets/held_set_files.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/text_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// The file's whole identity, taken beneath its set's held folder: a same-size rewrite whose
// modification time was set back still has another inode or status-change time, and two spellings
// of one file share its inventory without any path being resolved by its text.
using InventoryKey = FileIdentity;

struct KeptInventory {
    std::shared_ptr<const PcgInventory> inventory;
    std::uint64_t used = 0;  // the use count when last handed out
    // The bytes read while the file had not settled: coarse file times (FAT, exFAT) let a rewrite
    // of the same size within their granule keep the identity, so until the file settles each ask
    // reads it again and the inventory is handed out only for the same bytes. Null once settled.
    std::shared_ptr<const Bytes> unsettled;
    // The export (PcgInventoryScope::current) whose read last found those bytes: within one export
    // the file is read once, as a run reads each file once and sees it as it was then, and asked
    // again under the same identity it is that file; 0 for none.
    std::uint64_t read_in_scope = 0;
};

std::map<InventoryKey, KeptInventory>& inventory_cache() {
    static std::map<InventoryKey, KeptInventory> cache;
    return cache;
}

std::uint64_t inventory_uses = 0;

// Whether two identities are of one file, its bytes or times changed since or not.
bool one_file(const FileIdentity& a, const FileIdentity& b) { return a.device == b.device && a.inode == b.inode; }

// The identity of the file as its readers find it, beneath its set's held folder: none when
// nothing can be looked at there (a folder the scope refuses among them), so the read says why.
std::optional<InventoryKey> key_of(const SetRef& set, const fs::path& path) { return look_at_set_file_identity(set, path); }

// A run's key for a file asked for: the set it is read as (its id and folder) and its path, so a
// path asked for as one set's file is never handed out as another's or as a file of no set. No
// identity is needed: a run is one request, which reads each file once and sees it as it was then,
// even if it changes before the request ends; its identity was checked when it was read.
using HandedKey = std::tuple<std::string, std::string, std::string>;

struct RunInventories {
    std::map<HandedKey, PcgInventoryRead> handed;
    SetsByFile sets;  // the set each file asked for by its path alone is a file of
};

// The sets handed out in this thread's InventoryRunScope; null outside one.
RunInventories*& run_inventories() {
    thread_local RunInventories* inventories = nullptr;
    return inventories;
}

// Moved on whenever the sets this thread's run names files by may name a file otherwise.
std::uint64_t& run_sets_changes() {
    thread_local std::uint64_t changes = 0;
    return changes;
}

// The set as the cache holds it, with the identity it is kept under; `stamped` false for a file
// whose status could not be read, which is read without the cache.
PcgInventoryRead stamped_inventory(const SetRef& set, const fs::path& path, bool& stamped) {
    std::optional<InventoryKey> key = key_of(set, path);
    auto parsed = [&set, &path]() {
        return PcgInventoryRead{shared_pcg_inventory(set, path, DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES), {}};
    };
    stamped = key.has_value();
    if (!key) return parsed();
    auto& cache = inventory_cache();
    auto found = cache.find(*key);
    const std::uint64_t scope = PcgInventoryScope::current();
    if (found != cache.end() && (!found->second.unsettled || (scope != 0 && found->second.read_in_scope == scope))) {
        found->second.used = ++inventory_uses;
        return {found->second.inventory, found->first};
    }
    // The bytes and the identity they are kept under come from one descriptor. A read refused (a
    // set folder replaced since its import) or failed says nothing of the file: the next reader
    // reads it again.
    SetFileRead read;
    try {
        read = read_set_file_once(set, path, SetFileKind::Pcg);
    } catch (const std::exception& fault) {
        if (!is_os_error(fault) && !dynamic_cast<const FileRefusal*>(&fault)) throw;
        stamped = false;
        return parsed();  // the reader's empty inventory says why
    }
    const bool settled = read.identity && file_has_settled(*read.identity);
    if (found != cache.end() && read.identity == found->first && *read.bytes == *found->second.unsettled) {
        found->second.used = ++inventory_uses;
        found->second.read_in_scope = scope;
        if (settled) found->second.unsettled.reset();
        return {found->second.inventory, found->first};
    }
    const std::string text = path.empty() ? std::string(1, '.') : normalized_path_text(whole_in_set(set, path).native());
    auto inventory = shared_pcg_inventory_bytes(read.bytes, text, DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES);
    if (inventory->read_failed()) stamped = false;
    if (!read.identity || inventory->read_failed()) return {inventory, {}};  // changed while it was read, or unread
    // One entry per file, however it is spelt: an older size or time of the same file goes, and so
    // do other bytes kept under this identity.
    std::erase_if(cache, [&](const auto& entry) { return one_file(entry.first, *read.identity); });
    cache.emplace(*read.identity, KeptInventory{inventory, ++inventory_uses, settled ? nullptr : read.bytes, scope});
    return {inventory, read.identity};
}

}  // namespace

PcgInventoryRead cached_pcg_inventory_read(const fs::path& path, const SetRef& set) {
    RunInventories* run = run_inventories();
    bool stamped = false;
    if (!run) return stamped_inventory(set, path, stamped);
    // A file asked for by its path alone is read as the run's set beside it, by its name below that
    // set's folder, and kept under that set and name.
    const SetFileIn read_as = set.set_id.empty() && set.root.empty() ? set_file_in(run->sets, path) : SetFileIn{set, path};
    HandedKey key{read_as.set.set_id, read_as.set.root.native(), read_as.name.native()};
    if (auto found = run->handed.find(key); found != run->handed.end()) return found->second;
    PcgInventoryRead read = stamped_inventory(read_as.set, read_as.name, stamped);
    if (stamped) run->handed.emplace(std::move(key), read);  // a file not there yet is asked again
    return read;
}

std::shared_ptr<const PcgInventory> cached_pcg_inventory(const fs::path& path, const SetRef& set) {
    return cached_pcg_inventory_read(path, set).inventory;
}

SetRef run_set_of(const fs::path& path) {
    if (const RunInventories* run = run_inventories()) return set_ref_in(run->sets, path);
    return SetRef{};
}

SetFileIn run_set_file_of(const fs::path& path) {
    if (const RunInventories* run = run_inventories()) return set_file_in(run->sets, path);
    return SetFileIn{SetRef{}, path};
}

InventoryRunScope::InventoryRunScope() {
    if (run_inventories()) return;
    run_inventories() = new RunInventories();
    ++run_sets_changes();
    installed_ = true;
}

InventoryRunScope::InventoryRunScope(const SetsByFile& sets) : InventoryRunScope() {
    // An inner run of the same request adds the sets it knows to the outer one's.
    SetsByFile& known = run_inventories()->sets;
    const std::size_t before = known.size();
    known.insert(sets.begin(), sets.end());
    if (known.size() != before) ++run_sets_changes();
}

InventoryRunScope::~InventoryRunScope() {
    if (!installed_) return;
    delete run_inventories();
    run_inventories() = nullptr;
    ++run_sets_changes();
}

std::uint64_t run_sets_version() noexcept { return run_sets_changes(); }

std::size_t inventory_cache_size() { return inventory_cache().size(); }

void keep_recent_inventories(std::size_t kept, const std::vector<std::shared_ptr<const PcgInventory>>& held,
                             std::uint64_t used_since) noexcept {
    auto& cache = inventory_cache();
    // Those still held elsewhere cost nothing to keep.
    for (auto& [key, entry] : cache)
        if (std::find(held.begin(), held.end(), entry.inventory) != held.end()) entry.used = ++inventory_uses;
    if (cache.size() <= kept) return;
    std::vector<std::uint64_t> uses;
    uses.reserve(cache.size());
    for (const auto& [key, entry] : cache) uses.push_back(entry.used);
    std::nth_element(uses.begin(), uses.begin() + static_cast<std::ptrdiff_t>(kept), uses.end(), std::greater<>());
    const std::uint64_t newest_dropped = uses[kept];
    std::erase_if(cache, [&](const auto& entry) {
        return entry.second.used <= newest_dropped && entry.second.used <= used_since;
    });
}

std::uint64_t inventory_use_mark() noexcept { return inventory_uses; }

void clear_inventory_cache() { inventory_cache().clear(); }

const PcgBankMap* find_bank(const PcgInventory& inventory, std::string_view object_type, std::string_view bank_text) {
    const std::string text = strip_unicode(bank_text);
    // Eighteen digits always fit; a longer run names no bank of any set.
    if (all_ascii_digits(text))
        return text.size() > 18 ? nullptr : find_bank_by_device_id(inventory, object_type, std::stoll(text));
    for (const PcgBankMap& bank : inventory.bank_maps)
        if (bank.object_type == object_type && bank.label == text) return &bank;
    return nullptr;
}

}  // namespace quorvex
