/*
 * Writes and edits KMP multisample data as byte buffers. New data goes from build_kmp through
 * zone_record into encode_kmp, which checks field sizes and lays out the chunks; reencode_kmp
 * splits existing data into chunks and sends them back through that same encoder. Editing takes
 * another path: patch_kmp_zone_map copies the input and overwrites four bytes per zone, so the
 * rest stays as it was. Bad input is reported by throwing ValueError before a result is returned,
 * and there is no shared mutable state.
 */
#include "core/samples/kmp_output.hpp"

#include <algorithm>
#include <cstdio>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/samples/ksf_output.hpp"
#include "parsers/kmp_zone_map.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "files/whole/whole_file.hpp"
#include "utils/text_format.hpp"
#include "utils/value_text.hpp"
#include "utils/utf8.hpp"

namespace quorvex {

namespace {

// reencode_kmp accepts exactly these two chunk sequences, and encode_kmp appends in the same
// order. A change to one side needs the same change on the other.
constexpr std::string_view kFullOrder[] = {"MSP1", "MNO1", "NAME", "RLP1", "RLP3", "RLP2"};
constexpr std::string_view kShortOrder[] = {"MSP1", "MNO1", "RLP1", "RLP2"};

// Turns each byte into the code point of the same value, so a chunk tag with bytes above 0x7F can
// still go into an error message as valid UTF-8.
std::string latin1_text(ByteView raw) {
    std::string out;
    for (std::uint8_t byte : raw) utf8_append(out, byte);
    return out;
}

std::string list_text(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(values[i]);
    }
    return out + "]";
}

bool is_zone_field(std::string_view name) {
    return std::find(ZONE_FIELDS.begin(), ZONE_FIELDS.end(), name) != ZONE_FIELDS.end();
}

// The four values of one zone record after the changes.
struct ZoneValues {
    // Held wider than the single bytes they end up in, so an out-of-range edit such as 300 reaches
    // check_zone_values intact instead of wrapping to 44.
    long long root = 0;
    long long top = 0;
    long long tune = 0;
    long long level = 0;

    // Any name other than the first three yields level, so callers must filter names with
    // is_zone_field first, as apply_zone_edits does.
    long long& field(std::string_view name) {
        if (name == "root") return root;
        if (name == "top") return top;
        if (name == "tune") return tune;
        return level;
    }
};

// Starts from the parsed values and overlays the edits, so fields not named keep what the file
// holds. Null or an empty object changes nothing. Ranges are not checked here; check_zone_values
// does that on the result.
ZoneValues apply_zone_edits(const KmpZone& zone, const Json& edits) {
    ZoneValues values{zone.root, zone.high, zone.tune, zone.level};
    if (edits.is_null() || (edits.is_object() && edits.empty())) return values;
    if (!edits.is_object()) throw ValueError("a zone holds root, top, tune, level, not " + plain_value(edits));
    // Unknown names are collected before any value is read, so one error lists them all, sorted to
    // keep the message independent of the input order.
    std::vector<std::string> refused;
    for (const auto& [name, value] : edits.items())
        if (!is_zone_field(name)) refused.push_back(name);
    if (!refused.empty()) {
        std::sort(refused.begin(), refused.end());
        std::string names;
        for (std::size_t i = 0; i < refused.size(); ++i) names += (i > 0 ? ", " : "") + refused[i];
        throw ValueError("a zone holds root, top, tune, level, not " + names);
    }
    for (const auto& [name, value] : edits.items()) {
        auto number = json_whole_number(value);
        if (!number) throw ValueError(name + " must be a whole number, not " + quoted_value(value) + ".");
        values.field(name) = *number;
    }
    return values;
}

void check_zone_values(const ZoneValues& values) {
    if (values.root < 0 || values.root > 127)
        throw ValueError("Original key runs from 0 to 127, not " + std::to_string(values.root) + ".");
    if (values.top < 0 || values.top > 127)
        throw ValueError("Top key runs from 0 to 127, not " + std::to_string(values.top) + ".");
    std::string limit = std::to_string(ZONE_VALUE_LIMIT);
    if (values.tune < -ZONE_VALUE_LIMIT || values.tune > ZONE_VALUE_LIMIT)
        throw ValueError("Tune is -" + limit + " to +" + limit + ", not " + std::to_string(values.tune) + ".");
    if (values.level < -ZONE_VALUE_LIMIT || values.level > ZONE_VALUE_LIMIT)
        throw ValueError("Level is -" + limit + " to +" + limit + ", not " + std::to_string(values.level) + ".");
}

// Walks the chunk headers instead of searching for the letters, since "RLP1" could also occur
// inside a chunk's body. Returns the offset of the tag, so the first zone record lies 8 bytes
// further on.
std::optional<std::size_t> find_rlp1(ByteView data) {
    std::size_t position = 0;
    while (data.contains(position, 8)) {
        if (data.sub(position, 4).as_chars() == "RLP1") return position;
        std::uint32_t size = data.u32_be(position + 4);
        // Bodies of odd length are followed by a pad byte that the size does not count: a size of
        // 5 advances 8 + 5 + 1 = 14 bytes.
        position += 8 + static_cast<std::size_t>(size) + (size % 2);
    }
    return std::nullopt;
}

}  // namespace

std::string sample_file_name(std::int64_t index, std::int64_t zone) {
    if (zone < 0 || zone > 999)
        throw ValueError("a multisample has at most 1,000 zones, not zone " + std::to_string(zone));
    // Folds the index into 0..999, negatives included, to fit three digits: index 1005 with zone
    // 12 gives MS005012.KSF. Indexes 1000 apart therefore produce the same names.
    std::int64_t number = ((index % 1000) + 1000) % 1000;
    return "MS" + zero_padded(number, 3) + zero_padded(zone, 3) + ".KSF";
}

std::string kmp_stem(std::string_view name, std::int64_t index) {
    if (index < 1 || index > MAX_INDEX)
        throw ValueError("a multisample index runs from 1 to " + std::to_string(MAX_INDEX) + ", not " +
                         std::to_string(index));
    // The index takes three digits, or four from 1000 up, and the name gets what remains of eight
    // characters. "Grand Piano" becomes GRAND007 at index 7 but GRAN1234 at index 1234.
    std::string digits = zero_padded(index, index < 1000 ? 3 : 4);
    std::size_t room = 8 - digits.size();
    icu::UnicodeString upper = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // The root locale keeps the result independent of the machine's language settings; Turkish
    // rules, for one, would turn "i" into a non-ASCII letter that the loop drops. Uppercasing
    // comes before the cut because it can lengthen text, as when "ß" becomes "SS".
    upper.toUpper(icu::Locale::getRoot());
    std::string kept;
    for (int32_t i = 0; i < upper.length() && kept.size() < room;) {
        UChar32 cp = upper.char32At(i);
        // Advances by whole code points, so a character stored as a surrogate pair is dropped once
        // rather than examined as two halves.
        i += U16_LENGTH(cp);
        bool ascii_alnum = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9');
        if (cp == ' ') kept += '_';
        else if (cp == '-' || cp == '_' || ascii_alnum) kept += static_cast<char>(cp);
    }
    // The loop never exceeds the room, so this only pads: "A-1" at index 12 gives A-1__012. A name
    // with no usable characters becomes all underscores before the digits.
    kept.resize(room, '_');
    return kept + digits;
}

Bytes zone_record(const KmpZoneSpec& zone) {
    if (zone.root < 0 || zone.root > 127 || zone.top < 0 || zone.top > 127)
        throw ValueError("keys run from 0 to 127: root " + std::to_string(zone.root) + ", top " + std::to_string(zone.top));
    if (zone.tune < -128 || zone.tune > 127 || zone.level < -128 || zone.level > 127)
        throw ValueError("tune and level are signed bytes (-128..127)");
    // A non-ASCII name is given length 0, so it fails the size test below even when its byte count
    // happens to match.
    bool ascii = std::all_of(zone.ksf.begin(), zone.ksf.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::size_t length = ascii ? zone.ksf.size() : 0;
    if (length != KSF_NAME_SIZE)
        throw ValueError("a zone's sample file name is " + std::to_string(KSF_NAME_SIZE) +
                         " ASCII characters (MSnnnzzz.KSF), not " + quoted_text(zone.ksf));
    // Layout: root, top, tune, level, two fixed bytes (64 and 0), then the file name. Tune and
    // level are stored as two's complement, so -5 is written as 0xFB. patch_kmp_zone_map relies on
    // the first four offsets.
    ByteBuilder out;
    out.u8(static_cast<std::uint8_t>(zone.root))
        .u8(static_cast<std::uint8_t>(zone.top))
        .u8(static_cast<std::uint8_t>(zone.tune & 0xFF))
        .u8(static_cast<std::uint8_t>(zone.level & 0xFF))
        .u8(64)
        .u8(0)
        .text(zone.ksf);
    return std::move(out.bytes());
}

// The zone count is not passed in but derived from the length of rlp1, and the other per-zone
// tables must agree with it. Three zones mean 54 bytes of RLP1, 12 of RLP2 and, in the six-chunk
// form, 18 of RLP3.
Bytes encode_kmp(const KmpEncodeFields& fields) {
    if (fields.short_name.size() != SHORT_NAME_SIZE)
        throw ValueError("the short name field is " + std::to_string(SHORT_NAME_SIZE) + " bytes, not " +
                         std::to_string(fields.short_name.size()));
    if (fields.name.has_value() != fields.rlp3.has_value())
        throw ValueError("NAME and RLP3 are both present (6-chunk form) or both absent (4-chunk)");
    if (fields.name && fields.name->size() != NAME_SIZE)
        throw ValueError("the name field is " + std::to_string(NAME_SIZE) + " bytes, not " +
                         std::to_string(fields.name->size()));
    if (fields.rlp1.size() % ZONE_SIZE != 0) throw ValueError("RLP1 holds whole 18-byte zone records");
    std::size_t zones = fields.rlp1.size() / ZONE_SIZE;
    // The count is stored in one byte of MSP1, hence the limit of 255.
    if (zones > 255 || fields.rlp2.size() != 4 * zones || (fields.rlp3 && fields.rlp3->size() != 6 * zones))
        throw ValueError("RLP2 must be 4 and RLP3 6 bytes per zone (" + std::to_string(zones) + " zones)");
    if (fields.attr < 0 || fields.attr > 255 || fields.index < 0 || fields.index > U32_LIMIT)
        throw ValueError("the attribute is one byte and the index a u32");

    ByteBuilder msp1;
    msp1.append(fields.short_name).u8(static_cast<std::uint8_t>(zones)).u8(static_cast<std::uint8_t>(fields.attr));
    ByteBuilder mno1;
    mno1.u32_be(static_cast<std::uint32_t>(fields.index));
    ByteBuilder file;
    file.append(ksf_chunk("MSP1", msp1.bytes())).append(ksf_chunk("MNO1", mno1.bytes()));
    if (fields.name) file.append(ksf_chunk("NAME", *fields.name));
    file.append(ksf_chunk("RLP1", fields.rlp1));
    if (fields.rlp3) file.append(ksf_chunk("RLP3", *fields.rlp3));
    file.append(ksf_chunk("RLP2", fields.rlp2));
    return std::move(file.bytes());
}

// Parses the chunks and rebuilds the file from their contents. The chunk list holds views into
// data, and the bodies are copied only when the fields are filled.
Bytes reencode_kmp(ByteView data) {
    std::vector<std::pair<std::string, ByteView>> chunks;
    std::size_t offset = 0;
    while (data.contains(offset, 8)) {
        std::string tag = latin1_text(data.sub(offset, 4));
        std::uint32_t size = data.u32_be(offset + 4);
        // A body cut short is an error here, whereas fewer than 8 bytes left over at the end just
        // stop the loop and are not carried into the result.
        auto body = data.try_sub(offset + 8, size);
        if (!body) throw ValueError("the " + tag + " chunk runs past the end of the file");
        chunks.emplace_back(tag, *body);
        offset += 8 + static_cast<std::size_t>(size) + (size % 2);
    }
    auto same_order = [&](std::span<const std::string_view> order) {
        return chunks.size() == order.size() &&
               std::equal(chunks.begin(), chunks.end(), order.begin(), [](const auto& c, std::string_view t) { return c.first == t; });
    };
    bool full = same_order(kFullOrder);
    if (!full && !same_order(kShortOrder)) {
        std::string tags;
        for (std::size_t i = 0; i < chunks.size(); ++i) tags += (i > 0 ? " " : "") + chunks[i].first;
        throw ValueError("not a KMP layout this writer knows: " + tags);
    }
    auto body = [&](std::string_view tag) {
        for (const auto& [name, bytes] : chunks)
            if (name == tag) return bytes;
        return ByteView();
    };
    ByteView msp1 = body("MSP1");
    ByteView mno1 = body("MNO1");
    if (msp1.size() != 18 || mno1.size() != 4) throw ValueError("MSP1 is 18 bytes and MNO1 4");
    KmpEncodeFields fields;
    // MSP1 is 16 bytes of short name, the zone count at offset 16 and the attribute at 17. The
    // stored count is not read, because encode_kmp works it out again from RLP1.
    fields.short_name = msp1.sub(0, 16).to_bytes();
    fields.attr = msp1.u8(17);
    fields.index = mno1.u32_be(0);
    if (full) {
        fields.name = body("NAME").to_bytes();
        fields.rlp3 = body("RLP3").to_bytes();
    }
    fields.rlp1 = body("RLP1").to_bytes();
    fields.rlp2 = body("RLP2").to_bytes();
    return encode_kmp(fields);
}

// Always produces the six-chunk form, with RLP3 and RLP2 zero-filled at their per-zone sizes.
// Index 0 is refused here although encode_kmp accepts it, so existing data with index 0 can still
// be re-encoded.
Bytes build_kmp(std::string_view name, std::int64_t index, const std::vector<KmpZoneSpec>& zones) {
    if (index < 1 || index > MAX_INDEX)
        throw ValueError("a multisample index runs from 1 to " + std::to_string(MAX_INDEX) + " (0 is never used), not " +
                         std::to_string(index));
    if (zones.empty() || zones.size() > MAX_ZONES)
        throw ValueError("a multisample has 1 to " + std::to_string(MAX_ZONES) + " zones, not " +
                         std::to_string(zones.size()));
    std::vector<std::int64_t> tops;
    for (const auto& zone : zones) tops.push_back(zone.top);
    // Strictly rising: equal neighbours such as 60, 60 are refused too. Key ranges are checked
    // later, by zone_record.
    for (std::size_t i = 1; i < tops.size(); ++i)
        if (tops[i] <= tops[i - 1]) throw ValueError("zone top keys must rise from zone to zone: " + list_text(tops));
    KmpEncodeFields fields;
    fields.short_name = text_field(short_name(name), SHORT_NAME_SIZE);
    fields.attr = 0;
    fields.index = index;
    fields.name = text_field(name, NAME_SIZE);
    for (const auto& zone : zones) {
        Bytes record = zone_record(zone);
        fields.rlp1.insert(fields.rlp1.end(), record.begin(), record.end());
    }
    fields.rlp3 = Bytes(6 * zones.size(), 0);
    fields.rlp2 = Bytes(4 * zones.size(), 0);
    return encode_kmp(fields);
}

Bytes patch_kmp_zone_map(ByteView data, const KmpZoneChanges& changes, std::string_view file_name) {
    KmpInfo info = parse_kmp(data, file_name);
    std::string name(file_name);
    if (info.problem || info.zones.empty()) throw ValueError(name + " is not a multisample this editor can change.");
    std::size_t count = info.zones.size();
    // Checks all keys first, because the merge below looks changes up by zone and would silently
    // ignore a key that matches none.
    for (const auto& [key, edits] : changes) {
        auto zone = json_whole_number(key);
        if (!zone || *zone < 0 || *zone >= static_cast<long long>(count))
            throw ValueError(name + " has " + std::to_string(count) + " zones; there is no zone " + plain_value(key) + ".");
    }
    std::vector<ZoneValues> records;
    for (const auto& zone : info.zones) {
        Json edits;  // null: no edits
        // If two keys name the same zone, the later one replaces the earlier edits as a whole;
        // they are not merged.
        for (const auto& [key, value] : changes)
            if (json_whole_number(key) == zone.zone) edits = value;
        records.push_back(apply_zone_edits(zone, edits));
    }
    // Checks run on the merged values of all zones, not just the edited ones. Two edits that are
    // valid only together can thus pass, while a file whose untouched zones break a rule is
    // refused.
    for (const auto& record : records) check_zone_values(record);
    for (std::size_t k = 1; k < records.size(); ++k) {
        if (records[k].top > records[k - 1].top) continue;
        std::vector<std::int64_t> tops;
        for (const auto& record : records) tops.push_back(record.top);
        throw ValueError("Top keys must rise from zone to zone: " + list_text(tops) + ".");
    }
    auto rlp1 = find_rlp1(data);
    if (!rlp1) throw ValueError(name + " has no zone records to change.");

    Bytes out = data.to_bytes();
    ByteWriter writer(out);
    for (std::size_t k = 0; k < records.size(); ++k) {
        // Skips the 8-byte chunk header, then whole records. With RLP1 at offset 38, zone 2 starts
        // at 38 + 8 + 36 = 82.
        std::size_t at = *rlp1 + 8 + ZONE_SIZE * k;
        // The top bit of the root byte is not part of the key and must survive the edit: 0xBC (bit
        // set, root 60) changed to root 64 becomes 0xC0, not 0x40.
        std::uint8_t flag = ByteView(out).u8(at) & 0x80;
        writer.u8(at, static_cast<std::uint8_t>(flag | (records[k].root & 0x7F)));
        writer.u8(at + 1, static_cast<std::uint8_t>(records[k].top));
        writer.u8(at + 2, static_cast<std::uint8_t>(records[k].tune & 0xFF));
        writer.u8(at + 3, static_cast<std::uint8_t>(records[k].level & 0xFF));
    }
    return out;
}

void patch_kmp_zone_map_file(const Dir& folder, const std::filesystem::path& name, const KmpZoneChanges& changes) {
    const Bytes data = folder.read(name, set_file_cap(SetFileKind::Kmp));
    // The file keeps its own permissions (a private one stays private).
    const std::optional<struct stat> was = folder.entry(name);
    // The patched bytes are computed before write_whole is entered, so a refused change throws
    // with the file untouched. The mask keeps only read and write bits, turning 0755 into 0644 and
    // leaving 0600 alone; 0644 is also used when the folder reports no entry.
    write_whole(folder, name, patch_kmp_zone_map(data, changes, name.filename().string()), {.mode = was ? static_cast<mode_t>(was->st_mode & 0666) : 0644});
}

}  // namespace quorvex
