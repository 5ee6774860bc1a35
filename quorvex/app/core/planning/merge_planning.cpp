#include "core/planning/merge_planning.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "core/platform/model_profile.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"
#include "utils/path_tools.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

// (resolved path in lower case, size in bytes, modification time in nanoseconds)
using InventoryKey = std::tuple<std::string, std::int64_t, std::int64_t>;

struct KeptInventory {
    std::shared_ptr<const PcgInventory> inventory;
    std::uint64_t used = 0;  // the use count when last handed out
};

std::map<InventoryKey, KeptInventory>& inventory_cache() {
    static std::map<InventoryKey, KeptInventory> cache;
    return cache;
}

std::uint64_t inventory_uses = 0;

std::optional<InventoryKey> key_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    std::error_code error;
    fs::path resolved = weakly_resolved(path, error);
    if (error) return std::nullopt;
    std::int64_t mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return InventoryKey{lower_unicode(resolved.string()), static_cast<std::int64_t>(info.st_size), mtime_ns};
}

}  // namespace

std::shared_ptr<const PcgInventory> cached_pcg_inventory(const fs::path& path) {
    std::optional<InventoryKey> key = key_of(path);
    auto parsed = [&path]() {
        return std::make_shared<const PcgInventory>(parse_pcg_inventory(path, DEFAULT_PCG_MAX_DEPTH, CACHED_NAME_CANDIDATES));
    };
    if (!key) return parsed();
    auto& cache = inventory_cache();
    if (auto found = cache.find(*key); found != cache.end()) {
        found->second.used = ++inventory_uses;
        return found->second.inventory;
    }
    auto inventory = parsed();
    std::erase_if(cache, [&](const auto& entry) { return std::get<0>(entry.first) == std::get<0>(*key); });
    cache.emplace(*key, KeptInventory{inventory, ++inventory_uses});
    return inventory;
}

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

TargetBankDescriber& target_bank_describer() {
    static TargetBankDescriber describer = [](const Project& project, std::string_view kind) {
        return describe_target_banks(project, kind);
    };
    return describer;
}

std::string keyboard_bank_name(const PcgBankMap& bank, std::string_view platform) {
    std::string name = korg_bank_name(bank.object_type, bank.device_bank_id, platform);
    return name.empty() ? bank.label : name;
}

std::map<std::string, std::string> korg_bank_names(const Project& project) {
    std::map<std::string, std::string> names;
    const TargetBankDescriber& describe = target_bank_describer();
    if (!describe) return names;
    for (std::string_view kind : {std::string_view("Program"), std::string_view("Combination")}) {
        Json description;
        try {
            description = describe(project, kind);
        } catch (const std::exception&) {
            continue;  // the other kind still names its banks
        }
        if (!description.is_object()) continue;
        for (const char* group : {"banks", "unreachableBanks"}) {
            auto rows = description.find(group);
            if (rows == description.end() || !rows->is_array()) continue;
            for (const Json& row : *rows) {
                if (!row.is_object()) continue;
                Json label = row.value("label", Json());
                Json bank_name = row.value("bankName", Json());
                if (json_truthy(label) && json_truthy(bank_name)) names[json_str(label)] = json_str(bank_name);
            }
        }
    }
    return names;
}

}  // namespace quorvex
