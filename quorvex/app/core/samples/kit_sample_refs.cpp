#include "core/samples/kit_sample_refs.hpp"

#include <algorithm>

#include "core/objects/object_carrying.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "utils/file_io.hpp"

namespace quorvex::kit_sample_refs {

std::vector<KitLayer> kit_layers(ByteView record) {
    std::vector<KitLayer> layers;
    for (std::size_t key = 0; key < KIT_KEYS; ++key) {
        for (std::size_t layer = 0; layer < LAYERS; ++layer) {
            std::size_t at = KEY_AT + key * KEY_SIZE + layer * LAYER_SIZE;
            if (at + NUMBER_AT + 2 > record.size()) continue;
            if (record.u8(at) != 1) continue;
            KitLayer out;
            out.at = at;
            for (std::size_t i = 0; i < 16; ++i) out.field[i] = record.u8(at + FIELD_AT + i);
            out.number = record.u16_le(at + NUMBER_AT);
            layers.push_back(out);
        }
    }
    return layers;
}

std::set<std::uint16_t> own_sample_numbers(ByteView record, const std::set<Field>& own_fields) {
    std::set<std::uint16_t> numbers;
    for (const KitLayer& layer : kit_layers(record))
        if (own_fields.count(layer.field) != 0) numbers.insert(layer.number);
    return numbers;
}

std::optional<Bytes> kit_record_at(const PcgInventory& inventory, ByteView data, std::int64_t position) {
    return kit_record_from(object_carrying::kit_offsets(inventory, data), data, position);
}

std::optional<Bytes> kit_record_from(const std::vector<waveseq_steps::NumberedRecord>& offsets, ByteView data,
                                     std::int64_t position) {
    if (position < 0 || static_cast<std::size_t>(position) >= offsets.size()) return std::nullopt;
    const waveseq_steps::NumberedRecord& entry = offsets[static_cast<std::size_t>(position)];
    if (entry.size == 0) return std::nullopt;
    return object_carrying::real(data, entry.offset, entry.size);
}

std::optional<ByteView> find_chunk(ByteView data, std::string_view tag) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    std::size_t at = text.find(tag);
    if (at == std::string_view::npos || data.size() - at < 8) return std::nullopt;
    std::uint32_t length = data.u32_be(at + 4);
    std::size_t start = at + 8;
    std::size_t take = std::min<std::size_t>(length, data.size() - start);
    return data.sub(start, take);
}

std::optional<std::uint32_t> ksf_sample_number(const std::filesystem::path& path) {
    std::optional<Bytes> head =
        unless_set_file_fault([&] { return read_set_file_head(path, SetFileKind::Ksf, KSF_HEAD_BYTES); });
    if (!head) return std::nullopt;
    std::optional<ByteView> payload = find_chunk(ByteView(*head), "SNO1");
    if (!payload || payload->size() < 4) return std::nullopt;
    return payload->u32_be(0);
}

DonorSamples::DonorSamples(const std::vector<std::string>& ksf_paths) {
    std::vector<std::filesystem::path> sorted(ksf_paths.begin(), ksf_paths.end());
    // Component by component, each compared as case-sensitive text.
    std::sort(sorted.begin(), sorted.end());
    for (const std::filesystem::path& path : sorted) {
        std::optional<std::uint32_t> number = ksf_sample_number(path);
        if (number) by_number_.emplace(*number, path.string());
    }
}

std::optional<std::string> DonorSamples::ksf(std::int64_t number) const {
    if (number < 0 || number > 0xFFFFFFFFLL) return std::nullopt;
    auto it = by_number_.find(static_cast<std::uint32_t>(number));
    if (it == by_number_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quorvex::kit_sample_refs
