#include "core/objects/slot_condition.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "core/platform/init_variant_table.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/objects/waveseq_steps.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "utils/py_format.hpp"

namespace quorvex::slot_occupancy {
namespace {

namespace layout = sample_program_output;

constexpr std::string_view PBK1 = "PBK1";
constexpr std::string_view DRUM_KIT_CONTAINER = "DKT1";
constexpr std::int64_t FIRST_USER_DRUM_KIT = 40;
constexpr std::int64_t DRUM_KITS_PER_USER_BANK = 16;
// A Drum Kit's record starts this many bytes after its listed place.
constexpr std::size_t DRUM_KIT_LEAD = 4;

std::string sha1_hex(ByteView bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw RuntimeError("SHA-1 is not available");
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += DIGITS[digest[i] >> 4];
        out += DIGITS[digest[i] & 0x0F];
    }
    return out;
}

std::size_t name_at(std::string_view kind) { return kind == DRUM_KIT ? 0 : 4; }

std::optional<std::size_t> hd1_end(std::size_t size) {
    if (size == 4954) return 3704;
    if (size == 4960) return 3710;
    return std::nullopt;
}

// Folded Init names of a kind, with the three names every kind shares.
const std::set<std::string>& folded_init_names(std::string_view kind) {
    static const std::map<std::string_view, std::set<std::string>> table = [] {
        const std::map<std::string_view, std::vector<std::string_view>> names{
            {PROGRAM, {"Init Program", "Init EXi Program"}},
            {COMBINATION, {"Init Combination", "Init Combi"}},
            {DRUM_KIT, {"Init Drum Kit"}},
            {WAVE_SEQUENCE, {"Init Wave Sequence"}}};
        std::map<std::string_view, std::set<std::string>> out;
        for (const auto& [kind_name, list] : names) {
            std::set<std::string> folded{"init", "initprogram", "initcombi"};
            for (std::string_view name : list) folded.insert(casefold(name));
            out[kind_name] = std::move(folded);
        }
        return out;
    }();
    return table.at(kind);
}

// The name in a record: 24 bytes from `at`, cut at the first zero, ASCII only, trimmed.
std::string name_in(ByteView record, std::size_t at) {
    std::string out;
    for (std::uint8_t byte : record.sub(at, NAME_SIZE)) {
        if (byte == 0) break;
        if (byte < 0x80) out += static_cast<char>(byte);
    }
    return strip_unicode(out);
}

bool holds_something(ByteView record) {
    ByteView rest = record.sub(LEAD_SIZE);
    return std::any_of(rest.begin(), rest.end(), [](std::uint8_t byte) { return byte != 0; });
}

using CountKey = std::tuple<std::string, std::string, std::int64_t, std::string>;

struct Counter {
    std::map<CountKey, int> counts;
    std::vector<CountKey> order;
    void count(std::string_view kind, std::string_view tag, std::int64_t size, std::string key) {
        CountKey entry{std::string(kind), std::string(tag), size, std::move(key)};
        if (counts[entry]++ == 0) order.push_back(entry);
    }
};

void count_bank_records(const PcgInventory& inventory, ByteView data, Counter& counter) {
    for (const PcgBankMap& bank : inventory.bank_maps) {
        if (bank.object_type != PROGRAM && bank.object_type != COMBINATION) continue;
        if (bank.object_size <= 0) continue;
        const auto size = static_cast<std::size_t>(bank.object_size);
        const std::string_view kind = kind_of(bank.object_type);
        for (const PcgObjectSlot& slot : bank.slots) {
            ByteView record = data.empty() || slot.offset < 0 ? ByteView() : data.sub(static_cast<std::size_t>(slot.offset), size);
            if (record.size() != size) continue;
            if (is_init_name(kind, slot.name)) {
                for (std::string& key : init_keys(kind, bank.source_tag, record))
                    counter.count(kind, bank.source_tag, bank.object_size, std::move(key));
                continue;
            }
            if (!strip_unicode(slot.name).empty() || !holds_something(record)) continue;
            counter.count(kind, bank.source_tag, bank.object_size, record_key(kind, record));
        }
    }
}

void count_set_objects(const PcgInventory& inventory, ByteView data, Counter& counter) {
    if (data.empty() || inventory.chunks.empty()) return;
    for (const waveseq_steps::NumberedRecord& place : waveseq_steps::numbered_records(
             inventory, data, DRUM_KIT_CONTAINER, FIRST_USER_DRUM_KIT, DRUM_KITS_PER_USER_BANK)) {
        if (place.size == 0) continue;
        ByteView record = data.sub(place.offset + DRUM_KIT_LEAD, place.size);
        if (record.size() != place.size || !is_init_name(DRUM_KIT, name_in(record, 0))) continue;
        counter.count(DRUM_KIT, KIT_TAG, static_cast<std::int64_t>(place.size), record_key(DRUM_KIT, record));
    }
    for (const waveseq_steps::NumberedRecord& place : waveseq_steps::wave_sequence_offsets(inventory, data)) {
        if (place.size == 0) continue;
        ByteView record = data.sub(place.offset, place.size);
        if (record.size() != place.size || !is_init_name(WAVE_SEQUENCE, name_in(record, 4))) continue;
        counter.count(WAVE_SEQUENCE, WAVE_SEQUENCE_TAG, static_cast<std::int64_t>(place.size),
                      record_key(WAVE_SEQUENCE, record));
    }
}

}  // namespace

std::string_view kind_of(std::string_view object_type) {
    std::string label = lower_unicode(strip_unicode(object_type));
    std::erase(label, ' ');
    if (label.starts_with("comb")) return COMBINATION;
    if (label == "drumkit" || label == "kit" || label == "dbk1") return DRUM_KIT;
    if (label == "wavesequence" || label == "wsq" || label == "wbk1") return WAVE_SEQUENCE;
    return PROGRAM;
}

bool is_init_name(std::string_view kind, std::string_view name) {
    const std::string folded = casefold(strip_unicode(name));
    return !folded.empty() && folded_init_names(kind_of(kind)).contains(folded);
}

bool is_placeholder_name(std::string_view name) {
    const std::string folded = casefold(strip_unicode(name));
    if (folded.empty()) return true;
    for (std::string_view kind : {PROGRAM, COMBINATION, DRUM_KIT, WAVE_SEQUENCE})
        if (folded_init_names(kind).contains(folded)) return true;
    return false;
}

std::string_view platform_of(std::string_view kind, std::int64_t size) {
    const std::string_view k = kind_of(kind);
    if (k == PROGRAM && size == 4954) return "nautilus";
    if (k == PROGRAM && size == 4960) return "duderu";
    if (k == COMBINATION && size == 5640) return "nautilus";
    if (k == COMBINATION && size == 7810) return "duderu";
    return "";
}

std::string content_key(ByteView record, std::optional<std::int64_t> name_offset) {
    Bytes copy = record.to_bytes();
    std::fill_n(copy.begin(), std::min(LEAD_SIZE, copy.size()), 0);
    if (name_offset && *name_offset >= 0 && static_cast<std::uint64_t>(*name_offset) < copy.size()) {
        const auto from = static_cast<std::size_t>(*name_offset);
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(from),
                  copy.begin() + static_cast<std::ptrdiff_t>(std::min(from + NAME_SIZE, copy.size())), 0);
    }
    return std::to_string(copy.size()) + ":" + sha1_hex(copy);
}

std::string record_key(std::string_view kind, ByteView record) {
    if (kind_of(kind) == DRUM_KIT) {
        Bytes hashed(NAME_SIZE, 0);
        ByteView rest = record.sub(NAME_SIZE);
        hashed.insert(hashed.end(), rest.begin(), rest.end());
        return std::to_string(record.size()) + ":" + sha1_hex(hashed);
    }
    return content_key(record, static_cast<std::int64_t>(name_at(kind_of(kind))));
}

std::optional<std::string> hd1_key(ByteView record) {
    std::optional<std::size_t> end = hd1_end(record.size());
    if (!end) return std::nullopt;
    const std::string part = content_key(record.sub(0, *end), static_cast<std::int64_t>(name_at(PROGRAM)));
    return std::to_string(record.size()) + ":hd1:" + part.substr(part.find(':') + 1);
}

std::vector<std::string> init_keys(std::string_view kind, std::string_view tag, ByteView record) {
    std::vector<std::string> keys{record_key(kind, record)};
    if (kind_of(kind) == PROGRAM && tag == PBK1) {
        if (std::optional<std::string> hd1 = hd1_key(record)) keys.push_back(std::move(*hd1));
    }
    return keys;
}

bool hd1_init_zones(ByteView record) {
    std::optional<std::size_t> table = layout::zone_table_entry(record.size());
    if (!table) return false;
    if (record.u8(*table - 1) != 1 || record.u8(*table + layout::OSC2_OFFSET - 1) != 1) return false;
    const ByteView empty(layout::EMPTY_FIELD.data(), layout::EMPTY_FIELD.size());
    for (std::size_t at : layout::zone_offsets(record.size()))
        if (!(record.sub(at, 16) == empty)) return false;
    return true;
}

void KnownInits::add(std::string_view platform, std::string_view kind, std::string_view tag, std::int64_t size,
                     const std::set<std::string>& keys) {
    std::set<std::string>& group =
        table[InitGroup{std::string(platform), std::string(kind_of(kind)), std::string(tag), size}];
    group.insert(keys.begin(), keys.end());
}

KnownInits& KnownInits::update(const KnownInits& other) {
    for (const auto& [group, keys] : other.table)
        add(std::get<0>(group), std::get<1>(group), std::get<2>(group), std::get<3>(group), keys);
    return *this;
}

std::set<std::string> KnownInits::keys_for(std::string_view kind, std::string_view tag, std::int64_t size) const {
    const std::string_view k = kind_of(kind);
    std::set<std::string> out;
    for (const auto& [group, keys] : table)
        if (std::get<1>(group) == k && std::get<2>(group) == tag && std::get<3>(group) == size)
            out.insert(keys.begin(), keys.end());
    return out;
}

std::size_t KnownInits::size() const {
    std::size_t total = 0;
    for (const auto& [group, keys] : table) total += keys.size();
    return total;
}

KnownInits compiled_known() {
    KnownInits known;
    for (const InitVariantGroup& group : INIT_VARIANTS)
        known.add(group.keyboard, group.kind, group.tag, group.size,
                  std::set<std::string>(group.entries.begin(), group.entries.end()));
    return known;
}

KnownInits in_file_known(const PcgInventory& inventory, ByteView data, std::string_view platform, int min_copies,
                         bool include_set_objects) {
    Counter counter;
    count_bank_records(inventory, data, counter);
    if (include_set_objects) count_set_objects(inventory, data, counter);
    KnownInits known;
    for (const CountKey& entry : counter.order) {
        if (counter.counts[entry] < min_copies) continue;
        const auto& [kind, tag, size, key] = entry;
        std::string_view own = platform_of(kind, size);
        known.add(own.empty() ? platform : own, kind, tag, size, {key});
    }
    return known;
}

std::string_view slot_condition(std::string_view kind, std::string_view tag, std::int64_t size,
                                std::string_view name, std::optional<ByteView> record, const KnownInits* known) {
    const std::string_view k = kind_of(kind);
    const std::string name_text = strip_unicode(name);
    const std::set<std::string> no_keys;
    auto known_keys = [&] { return known ? known->keys_for(k, tag, size) : no_keys; };

    if (name_text.empty()) {
        if (record && !record->empty() && !holds_something(*record)) return FREE;
        if (record && !record->empty() && static_cast<std::int64_t>(record->size()) == size &&
            known_keys().contains(record_key(k, *record)))
            return FREE;
        return SOUND;
    }
    if (!is_init_name(k, name_text)) return SOUND;
    if (!record || static_cast<std::int64_t>(record->size()) != size || size == 0) return EDITED_INIT;
    const std::set<std::string> keys = known_keys();
    const std::vector<std::string> own = init_keys(k, tag, *record);
    if (std::none_of(own.begin(), own.end(), [&](const std::string& key) { return keys.contains(key); }))
        return EDITED_INIT;
    const bool guard_on = known == nullptr || known->hd1_guard;
    if (k == PROGRAM && tag == PBK1 && guard_on && hd1_end(static_cast<std::size_t>(size)) && !hd1_init_zones(*record))
        return EDITED_INIT;
    return FREE;
}

bool is_free(std::string_view state) { return state == FREE; }

}  // namespace quorvex::slot_occupancy
