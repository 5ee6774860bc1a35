/*
 * Splits a file's bytes into tagged chunks and decodes zones from the RLP1 records once the table
 * sizes agree with the zone count in MSP1. read_kmp fetches the bytes and hands them to parse_kmp,
 * which settles the name, tests the sizes and only then builds zones. A failed test returns early
 * with the problem set, so an empty zone list means little until the problem has been looked at.
 */
#include "parsers/kmp_zone_map.hpp"

#include <algorithm>
#include <map>

#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/names/name_parts.hpp"
#include "utils/text_encoding.hpp"

namespace quorvex {

namespace {

// Reads the byte as two's complement: 127 stays 127, 128 becomes -128, 255 becomes -1.
int signed_byte(std::uint8_t value) { return value > 127 ? value - 256 : value; }

// The chunk bodies by tag, first occurrence kept; a body cut short by the end stops the walk.
std::map<std::string, ByteView> walk_kmp_chunks(ByteView data) {
    std::map<std::string, ByteView> bodies;
    std::size_t position = 0;
    while (data.contains(position, 8)) {
        std::string tag = decode_latin1(data.sub(position, 4));
        std::uint32_t size = data.u32_be(position + 4);
        auto body = data.try_sub(position + 8, size);
        if (!body) break;
        bodies.emplace(tag, *body);
        // An odd body has a pad byte its size leaves out: size 5 moves on by 8 + 5 + 1 = 14.
        // Without it the next tag would be read one byte early.
        position += 8 + static_cast<std::size_t>(size) + (size % 2);
    }
    return bodies;
}

bool is_skipped_name(std::string_view text) {
    if (text.size() != SKIPPED.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != SKIPPED[i]) return false;
    }
    return true;
}

}  // namespace

Json KmpZone::to_json() const {
    Json out = Json::object();
    out["zone"] = zone;
    out["low"] = low ? Json(*low) : Json(nullptr);
    out["high"] = high;
    out["root"] = root;
    out["tune"] = tune;
    out["level"] = level;
    out["ksf"] = ksf ? Json(*ksf) : Json(nullptr);
    out["skipped"] = skipped;
    out["no_transpose"] = no_transpose;
    return out;
}

Json KmpInfo::to_json() const {
    Json out = Json::object();
    out["name"] = name;
    out["index"] = index ? Json(*index) : Json(nullptr);
    Json list = Json::array();
    for (const auto& zone : zones) list.push_back(zone.to_json());
    out["zones"] = list;
    out["problem"] = problem ? Json(*problem) : Json(nullptr);
    return out;
}

// "AB ", NUL, "CD", NUL loses its last NUL, is cut at the inner one, then drops the space now at
// its end, giving "AB".
std::string kmp_text(ByteView raw) {
    std::size_t end = raw.size();
    while (end > 0 && (raw.data()[end - 1] == 0 || raw.data()[end - 1] == ' ')) --end;
    ByteView kept = raw.sub(0, end);
    const std::uint8_t* nul = std::find(kept.begin(), kept.end(), std::uint8_t{0});
    end = static_cast<std::size_t>(nul - kept.begin());
    while (end > 0 && kept.data()[end - 1] == ' ') --end;
    return decode_latin1(kept.sub(0, end));
}

KmpInfo parse_kmp(ByteView data, std::string_view fallback_name) {
    std::map<std::string, ByteView> bodies = walk_kmp_chunks(data);
    auto body_of = [&](const char* tag) -> std::optional<ByteView> {
        auto it = bodies.find(tag);
        if (it == bodies.end()) return std::nullopt;
        return it->second;
    };
    ByteView msp1 = body_of("MSP1").value_or(ByteView());
    ByteView mno1 = body_of("MNO1").value_or(ByteView());

    KmpInfo info;
    std::string short_name = kmp_text(msp1.sub(0, 16));
    std::string long_name = kmp_text(body_of("NAME").value_or(ByteView()));
    // Settled before the tests, so a file with a problem still carries a name.
    info.name = !long_name.empty() ? long_name : !short_name.empty() ? short_name : std::string(fallback_name);
    if (mno1.size() >= 4) info.index = mno1.u32_be(0);
    if (!info.index || msp1.size() < 18) {
        info.problem = std::string(UNREADABLE);
        return info;
    }
    std::size_t count = msp1.u8(16);
    auto rlp1 = body_of("RLP1");
    auto rlp2 = body_of("RLP2");
    auto rlp3 = body_of("RLP3");
    // Exact sizes keep the record reads below in range: 3 zones need 54 bytes of RLP1, 12 of RLP2
    // and, when present, 18 of RLP3. The index stays set on this return.
    if (!rlp1 || !rlp2 || rlp1->size() != KMP_ZONE_RECORD_SIZE * count || rlp2->size() != 4 * count ||
        (rlp3 && rlp3->size() != 6 * count)) {
        info.problem = std::string(UNREADABLE);
        return info;
    }
    // One top key not above the one before it, such as 40 after 40, withdraws low from the whole
    // file.
    bool ascending = true;
    for (std::size_t k = 1; k < count; ++k)
        if (rlp1->u8(KMP_ZONE_RECORD_SIZE * k + 1) <= rlp1->u8(KMP_ZONE_RECORD_SIZE * (k - 1) + 1)) ascending = false;
    for (std::size_t k = 0; k < count; ++k) {
        ByteView record = rlp1->need_sub(KMP_ZONE_RECORD_SIZE * k, KMP_ZONE_RECORD_SIZE);
        KmpZone zone;
        zone.zone = static_cast<int>(k);
        std::string text = kmp_text(record.sub(6, 12));
        zone.skipped = is_skipped_name(text);
        // Top keys 35, 47, 127 give lows 0, 36, 48.
        if (ascending) zone.low = k == 0 ? 0 : rlp1->u8(KMP_ZONE_RECORD_SIZE * (k - 1) + 1) + 1;
        zone.high = record.u8(1);
        // Byte 0 holds two values: 0xBC gives root 60 and, by its top bit, no_transpose.
        zone.root = record.u8(0) & 0x7F;
        zone.tune = signed_byte(record.u8(2));
        zone.level = signed_byte(record.u8(3));
        if (!zone.skipped && !text.empty()) zone.ksf = text;
        zone.no_transpose = (record.u8(0) & 0x80) != 0;
        info.zones.push_back(std::move(zone));
    }
    return info;
}

KmpInfo read_kmp(const std::filesystem::path& path, const SetRef& set) {
    std::string stem = name_stem(path.filename().native());
    const SetRef in_set = set_ref_for(set, path);
    if (std::optional<Bytes> data = unless_set_file_fault([&] { return read_set_file(in_set, path, SetFileKind::Kmp); }))
        return parse_kmp(*data, stem);
    KmpInfo info;
    info.name = stem;
    info.problem = std::string(UNREADABLE);
    return info;
}

std::string note_name(std::optional<std::int64_t> note) {
    // Must come first: a negative note would leave a negative remainder and index outside
    // NOTE_NAMES. Note 70 gives 70 % 12 = 10 and 70 / 12 - 1 = 4, so "A#4".
    if (!note || *note < 0 || *note > 127) return {};
    return std::string(NOTE_NAMES[static_cast<std::size_t>(*note % 12)]) + std::to_string(*note / 12 - 1);
}

}  // namespace quorvex
