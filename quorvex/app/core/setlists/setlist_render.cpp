#include "core/setlists/setlist_render.hpp"

#include <filesystem>

#include "core/build/merge_planning.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/json_values.hpp"
#include "utils/py_format.hpp"

namespace quorvex {

namespace {

namespace fs = std::filesystem;

const std::string& first_non_empty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

std::optional<std::int64_t> whole(const std::string& text) {
    try {
        return to_whole_number(Json(text));
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<Bytes> source_record(const PatchSelection& patch, SourceRecordCache& cache) {
    const std::string source = strip_unicode(first_non_empty(patch.source_pcg_path, patch.pcg_file));
    if (source.empty() || strip_unicode(patch.source_set_list_index).empty()) return std::nullopt;
    std::optional<std::int64_t> list = whole(patch.source_set_list_index);
    const std::string& slot_text = !patch.source_set_list_slot.empty() ? patch.source_set_list_slot
                                   : !patch.target_slot.empty()         ? patch.target_slot
                                                                        : std::string("0");
    std::optional<std::int64_t> slot = whole(slot_text);
    if (!list || !slot) return std::nullopt;
    std::error_code error;
    fs::path path = fs::weakly_canonical(fs::absolute(strip_unicode(first_non_empty(patch.source_setlist_pcg_path, source))), error);
    if (error) return std::nullopt;
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(path);
    for (const PcgSetListMap& map : inventory->set_list_bank_maps) {
        if (map.index != *list) continue;
        if (*slot < 0 || *slot >= static_cast<std::int64_t>(map.slots.size())) return std::nullopt;
        const std::int64_t offset = map.slots[static_cast<std::size_t>(*slot)].offset;
        auto& records = cache.records[path.string()];
        if (auto known = records.find(offset); known != records.end()) return known->second;
        std::optional<Bytes> record = unless_set_file_fault([&] {
            return read_set_file_range(path, SetFileKind::Pcg, static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)),
                                       static_cast<std::size_t>(std::max<std::int64_t>(map.slot_record_size, 0)));
        });
        if (record) records.emplace(offset, *record);
        return record;
    }
    return std::nullopt;
}

}  // namespace quorvex
