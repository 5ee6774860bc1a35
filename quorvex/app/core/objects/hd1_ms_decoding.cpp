/*
 * Finds multisample references in a Program record's raw bytes and derives from them a transfer
 * class and a badge. Two kinds of reading run side by side: scans that search the whole record for
 * a byte pattern and drop hits in Wave Sequence zones, and walks over the zones that the
 * oscillator mode lets sound. classify_program_transfer builds on the scans plus the EXi zones;
 * badge_class starts from its answer and then corrects it with the sounding zones. Uuids pass
 * through parse_uuid into 16-byte fields, so comparisons are made on bytes and not on spelling.
 * The .KSC readers supply the uuid that the scans look for, and no state is kept between calls
 * except constant tables.
 */
#include "core/objects/hd1_ms_decoding.hpp"

#include <algorithm>
#include <cstring>

#include "core/platform/exi_zone_map.hpp"
#include "core/objects/sample_program_output.hpp"
#include "parsers/ksc_links.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/held/unique_fd.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex::hd1_ms_decoding {

namespace layout = sample_program_output;

namespace {

// The length is given because the literal holds zero bytes: 4 + 8 + 2 = 14. Without it the view
// would end after "KORG".
constexpr std::string_view ZONE_TAG("KORG\0\0\0\0\0\0\0\0MS", 14);
// The end of a Korg-form field: the last two tag bytes, then bank code 2 with its high byte first.
// It therefore begins 12 bytes into the field.
constexpr std::string_view BANK2_MARKER("MS\0\x02", 4);
// Distance from the start of a zone field to its little-endian multisample number. The field takes
// bytes 0 to 15 and byte 16 is skipped.
constexpr std::size_t NUMBER_AT = 17;
constexpr std::size_t KSC_UUID_LINES = 8;
constexpr std::size_t UUID_TEXT_SIZE = 36;

// The mode byte lies 6 bytes earlier in the shorter record, just as that record is 6 bytes
// shorter. Callers take an absent offset to mean that no zone can be read.
std::optional<std::size_t> osc_mode_at(std::size_t size) {
    if (size == 4960) return 2562;
    if (size == 4954) return 2556;
    return std::nullopt;
}

// The zone field offsets of a record of this length; empty for an unknown length.
std::vector<std::size_t> zones_of(std::size_t size) {
    // An unknown length must give an empty list here, because the pattern scans still run on such
    // a record and then filter nothing out.
    if (!layout::zone_table_entry(size)) return {};
    return layout::zone_offsets(size);
}

// The byte just before a zone field holds the zone's type, where 2 is a Wave Sequence. A hit that
// is not at a listed zone offset gives false, so the scans keep it. The test for at < 1 keeps at -
// 1 from wrapping.
bool in_wave_sequence_zone(ByteView blob, const std::vector<std::size_t>& zones, std::size_t at) {
    if (at < 1 || std::find(zones.begin(), zones.end(), at) == zones.end()) return false;
    return blob.try_u8(at - 1) == std::uint8_t{2};
}

// The search resumes one byte after each hit, not after the whole needle, so overlapping
// occurrences are visited too.
template <typename Visit>
void for_each_occurrence(ByteView blob, std::string_view needle, Visit visit) {
    const std::string_view text = blob.as_chars();
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) visit(at);
}

// Copies without a bounds check: the caller must know that 16 bytes follow `at`.
Field field_at(ByteView blob, std::size_t at) {
    Field field{};
    std::memcpy(field.data(), blob.data() + at, field.size());
    return field;
}

// Only the last byte changes and nothing carries: 3F becomes 40, while FF becomes 00 and byte 14
// stays as it was.
Field subbank2_of(Field bytes) {
    bytes[15] = static_cast<std::uint8_t>(bytes[15] + 1);
    return bytes;
}

bool is_hex_or_hyphen(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// The cast to char keeps only ASCII intact, so callers first check the text with is_hex_or_hyphen.
std::string lower_ascii(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The bytes as code points (UTF-8, undecodable bytes as U+FFFD).
std::u32string ksc_code_points(const Bytes& data) {
    const std::string bytes(data.begin(), data.end());
    std::u32string out;
    out.reserve(bytes.size());
    // utf8_next moves `pos` past what it decoded, which is what brings the loop to its end.
    for (std::size_t pos = 0; pos < bytes.size();) out += utf8_next(bytes, pos);
    return out;
}

// The file as code points; absent when it cannot be read.
std::optional<std::u32string> read_ksc_text(const SetRef& set, const std::filesystem::path& path) {
    try {
        // Never waits on a pipe or a device put in the script's place.
        return ksc_code_points(read_set_file(set, path, SetFileKind::Ksc));
    } catch (const FileError&) {
        // These three failures become "no text", so one unreadable script does not stop
        // own_uuid_of from trying the others. Other exceptions still reach the caller.
        return std::nullopt;
    } catch (const FilePermissionError&) {
        return std::nullopt;
    } catch (const FileRefusal&) {
        return std::nullopt;
    }
}

// The same line boundaries as Python's str.splitlines, so more than CR and LF end a line.
bool is_line_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// The views point into `text`, which must outlive them. Empty text gives no lines, and a break at
// the very end adds no empty line after it.
std::vector<std::u32string_view> first_lines(std::u32string_view text, std::size_t count) {
    std::vector<std::u32string_view> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < count) {
        std::size_t end = start;
        while (end < text.size() && !is_line_break(text[end])) ++end;
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one break. In "a\r\nb" the CR is at 1, `end` moves on to 2 and the next
        // line starts at 3; otherwise an empty line would use up one of the `count` places.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// White space, "#uuid:", 36 hexadecimal digits or hyphens, white space, end of line.
std::optional<std::string> uuid_line(std::u32string_view line) {
    constexpr std::u32string_view TAG = U"#uuid:";
    std::size_t pos = 0;
    while (pos < line.size() && is_unicode_space(line[pos])) ++pos;
    if (line.substr(pos, TAG.size()) != TAG) return std::nullopt;
    pos += TAG.size();
    // The tag matched, so `pos` is at most line.size() and the subtraction cannot wrap.
    if (line.size() - pos < UUID_TEXT_SIZE) return std::nullopt;
    std::u32string_view value = line.substr(pos, UUID_TEXT_SIZE);
    // Checks the characters only, not where the hyphens stand; parse_uuid later decides whether
    // they make 32 digits.
    if (!std::all_of(value.begin(), value.end(), is_hex_or_hyphen)) return std::nullopt;
    for (pos += UUID_TEXT_SIZE; pos < line.size(); ++pos)
        if (!is_unicode_space(line[pos])) return std::nullopt;
    return lower_ascii(value);
}

bool is_korg_form(const Field& field) {
    return layout::is_rom_field(ByteView(field.data(), field.size()));
}

bool contains_code(const std::array<int, 4>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// --- uuids ---

std::optional<Field> parse_uuid(std::string_view text) {
    std::string hex(text);
    for (std::string_view prefix : {std::string_view("urn:"), std::string_view("uuid:")}) {
        // Each search starts again from the front, so a prefix formed by joining the text around a
        // removed one goes too. The string shrinks every time, which ends the loop.
        for (std::size_t at = hex.find(prefix); at != std::string::npos; at = hex.find(prefix)) hex.erase(at, prefix.size());
    }
    while (!hex.empty() && (hex.front() == '{' || hex.front() == '}')) hex.erase(hex.begin());
    while (!hex.empty() && (hex.back() == '{' || hex.back() == '}')) hex.pop_back();
    std::erase(hex, '-');
    // Hyphens are gone by now wherever they stood, so only the digit count matters. Empty text
    // fails here.
    if (hex.size() != 32) return std::nullopt;
    Field out{};
    for (std::size_t i = 0; i < 16; ++i) {
        int value = 0;
        for (char c : {hex[2 * i], hex[2 * i + 1]}) {
            int digit = (c >= '0' && c <= '9') ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0) return std::nullopt;
            // High digit first: "a7" gives 10, then 10 * 16 + 7 = 167.
            value = value * 16 + digit;
        }
        out[i] = static_cast<std::uint8_t>(value);
    }
    return out;
}

std::string uuid_text(const Field& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 0x0F];
    }
    return out;
}

// Going through bytes also normalises the text: braces and upper case in the input do not appear
// in the result.
std::optional<std::string> subbank2_uuid(std::string_view userbank_uuid) {
    std::optional<Field> bytes = parse_uuid(userbank_uuid);
    if (!bytes) return std::nullopt;
    return uuid_text(subbank2_of(*bytes));
}

// --- references into the set's own banks ---

std::vector<int> decode_userbank_ms_indices(ByteView program_blob, std::string_view userbank_uuid, bool include_zero) {
    std::optional<Field> needle = parse_uuid(userbank_uuid);
    if (!needle) return {};
    // The scan covers the whole record, so a uuid found away from a listed zone offset counts as
    // well. The offsets serve only to recognise Wave Sequence zones.
    const std::vector<std::size_t> zones = zones_of(program_blob.size());
    std::set<int> found;
    const std::string_view needle_text(reinterpret_cast<const char*>(needle->data()), needle->size());
    for_each_occurrence(program_blob, needle_text, [&](std::size_t at) {
        if (in_wave_sequence_zone(program_blob, zones, at)) return;
        // Absent when the record ends before the number, in which case the hit is skipped.
        std::optional<std::uint16_t> word = program_blob.try_u16_le(at + NUMBER_AT);
        if (!word) return;
        // Bits outside MAX_INDEX are masked off before the range test, unlike in the Korg-form
        // bank-2 scan, which tests the full word.
        const int number = *word & layout::MAX_INDEX;
        if ((number > 0 || include_zero) && number < USER_NUMBER_LIMIT) found.insert(number);
    });
    // The set has already merged duplicates and put the numbers in ascending order.
    return {found.begin(), found.end()};
}

namespace {

// Korg-form bank-2 references outside Wave Sequence zones, with their full 16-bit numbers.
template <typename Visit>
void for_each_bank2_number(ByteView blob, Visit visit) {
    const std::vector<std::size_t> zones = zones_of(blob.size());
    for_each_occurrence(blob, BANK2_MARKER, [&](std::size_t at) {
        // The field starts 12 bytes before the marker. A marker nearer the start than that cannot
        // belong to a whole field, and the `at >= 12` test keeps the subtraction from wrapping;
        // such a marker is still visited.
        if (at >= 12 && in_wave_sequence_zone(blob, zones, at - 12)) return;
        // Seven bytes are needed: four of marker, one skipped and two of number.
        if (!blob.contains(at, 7)) return;
        // No mask is applied: bytes 05 80 give 5 + 256 * 128 = 32773, which
        // decode_bank2_ms_indices drops as too high instead of reading it as 5.
        visit(blob.data()[at + 5] + 256 * blob.data()[at + 6]);
    });
}

}  // namespace

std::vector<int> decode_bank2_ms_indices(ByteView program_blob, std::string_view userbank_uuid, bool include_zero) {
    std::set<int> found;
    for_each_bank2_number(program_blob, [&](int number) {
        if (number > 0 && number < USER_NUMBER_LIMIT) found.insert(number);
    });
    if (!userbank_uuid.empty()) {
        if (std::optional<std::string> subbank = subbank2_uuid(userbank_uuid)) {
            // `include_zero` reaches only this uuid scan. A Korg-form number 0 is left out above
            // whatever the flag says, and count_dangling_bank2_zones reports it.
            for (int number : decode_userbank_ms_indices(program_blob, *subbank, include_zero)) found.insert(number);
        }
    }
    return {found.begin(), found.end()};
}

// Counts occurrences, not distinct numbers, so two zones on multisample 0 give 2.
int count_dangling_bank2_zones(ByteView program_blob) {
    int count = 0;
    for_each_bank2_number(program_blob, [&](int number) {
        if (number == 0) ++count;
    });
    return count;
}

std::set<Field> own_bank_forms(const std::vector<std::string>& bank_ids) {
    std::set<Field> out;
    for (const std::string& id : bank_ids) {
        std::optional<Field> bytes = parse_uuid(id);
        // Entries that do not parse are passed over, so a list of bad ids gives an empty set and
        // not a failure.
        if (!bytes) continue;
        out.insert(*bytes);
        out.insert(subbank2_of(*bytes));
    }
    return out;
}

bool is_bank_id_field(ByteView field) noexcept {
    // In canonical text this means the third group starts with 4 and the fourth with 8, 9, a or b.
    return field.size() == 16 && (field.data()[6] >> 4) == 4 && (field.data()[8] & 0xC0) == 0x80;
}

bool is_outside_bank_field(ByteView field, const std::set<Field>& own_forms) {
    // The size test must come first, because field_at below copies 16 bytes unchecked.
    if (field.size() != 16 || field.starts_with("KORG")) return false;
    if (std::all_of(field.begin(), field.end(), [](std::uint8_t byte) { return byte == 0; })) return false;
    if (own_forms.contains(field_at(field, 0))) return false;
    return is_bank_id_field(field);
}

std::map<std::string, std::vector<int>> decode_outside_bank_refs(ByteView program_blob, const std::set<Field>& own_forms) {
    std::optional<std::size_t> mode_at = osc_mode_at(program_blob.size());
    if (!mode_at) return {};
    const int mode = program_blob.u8(*mode_at) & 7;
    // Only modes 0 and 1 play these zones; other modes give an empty map.
    if (mode != 0 && mode != 1) return {};
    std::vector<std::size_t> zones = layout::zone_offsets(program_blob.size());
    // In mode 0 only the first half of the zone list sounds, so references left in the second half
    // are ignored.
    if (mode == 0) zones.resize(zones.size() / 2);
    std::map<std::string, std::set<int>> found;
    for (std::size_t at : zones) {
        // Type 1 marks a multisample zone; a zone with another type byte is not playing one.
        if (program_blob.u8(at - 1) != 1) continue;
        ByteView field = program_blob.sub(at, 16);
        if (!is_outside_bank_field(field, own_forms)) continue;
        const int number = program_blob.u16_le(at + NUMBER_AT) & layout::MAX_INDEX;
        if (number == 0) continue;
        // Keyed by canonical text, so zones that name the same bank share one entry and repeated
        // numbers merge.
        found[uuid_text(field_at(field, 0))].insert(number);
    }
    std::map<std::string, std::vector<int>> out;
    for (auto& [uuid, numbers] : found) out[uuid] = std::vector<int>(numbers.begin(), numbers.end());
    return out;
}

std::optional<std::string> root_ksc_uuid(const std::filesystem::path& ksc_path) { return root_ksc_uuid(SetRef{}, ksc_path); }

namespace {

std::optional<std::string> root_uuid_in(const std::optional<std::u32string>& text) {
    if (!text) return std::nullopt;
    // A malformed "#uuid:" line does not end the search; the next of the eight lines is tried.
    for (std::u32string_view line : first_lines(*text, KSC_UUID_LINES))
        if (std::optional<std::string> uuid = uuid_line(line)) return uuid;
    return std::nullopt;
}

std::optional<std::string> userbank_uuid_in(const std::optional<std::u32string>& text) {
    if (!text) return std::nullopt;
    constexpr std::u32string_view TAG = U"uuid:";
    const std::u32string_view view(*text);
    // The tag may stand anywhere, also inside "#uuid:". When the value after it is unfit, the
    // search goes on to the next tag.
    for (std::size_t at = view.find(TAG); at != std::u32string_view::npos; at = view.find(TAG, at + 1)) {
        std::u32string_view value = view.substr(at + TAG.size(), UUID_TEXT_SIZE);
        // substr returns fewer characters near the end of the text, so the length has to be
        // checked as well as the characters.
        if (value.size() == UUID_TEXT_SIZE && std::all_of(value.begin(), value.end(), is_hex_or_hyphen))
            return lower_ascii(value);
    }
    return std::nullopt;
}

// A UserBank script's first uuid, else the one uuid all root scripts agree on; `userbank(i)` and
// `text(i)` tell of the i-th script.
template <typename IsUserbank, typename Text>
std::optional<std::string> own_uuid_of(std::size_t count, IsUserbank&& userbank, Text&& text) {
    // UserBank scripts are all tried before any root script, and the first uuid found wins, so
    // their order matters. `text(i)` is called only when needed, which spares later files from
    // being read.
    for (std::size_t i = 0; i < count; ++i) {
        if (!userbank(i)) continue;
        if (std::optional<std::string> uuid = userbank_uuid_in(text(i))) return uuid;
    }
    std::set<std::string> roots;
    for (std::size_t i = 0; i < count; ++i) {
        if (userbank(i)) continue;
        if (std::optional<std::string> uuid = root_uuid_in(text(i))) roots.insert(*uuid);
    }
    // No uuid, or two that differ, gives no answer. Three root scripts with the same uuid leave
    // one entry and succeed; uuid_line lower-cases them, so letter case cannot make them disagree.
    if (roots.size() != 1) return std::nullopt;
    return *roots.begin();
}

}  // namespace

std::optional<std::string> root_ksc_uuid(const SetRef& set, const std::filesystem::path& ksc_path) {
    return root_uuid_in(read_ksc_text(set, ksc_path));
}

std::optional<std::string> userbank_uuid_from_ksc(const std::filesystem::path& userbank_ksc_path) {
    return userbank_uuid_from_ksc(SetRef{}, userbank_ksc_path);
}

std::optional<std::string> userbank_uuid_from_ksc(const SetRef& set, const std::filesystem::path& userbank_ksc_path) {
    return userbank_uuid_in(read_ksc_text(set, userbank_ksc_path));
}

std::optional<std::string> own_bank_uuid(const std::vector<std::filesystem::path>& ksc_paths) {
    return own_bank_uuid(SetRef{}, ksc_paths);
}

std::optional<std::string> own_bank_uuid(const SetRef& set, const std::vector<std::filesystem::path>& ksc_paths) {
    // A script the set lists outside its folder is read as a file named by itself.
    const auto userbank = [&](const std::filesystem::path& path) {
        return is_userbank_ksc(set_ref_for(set, path), path);
    };
    return own_uuid_of(
        ksc_paths.size(), [&](std::size_t i) { return userbank(ksc_paths[i]); },
        [&](std::size_t i) { return read_ksc_text(set_ref_for(set, ksc_paths[i]), ksc_paths[i]); });
}

std::optional<std::string> own_bank_uuid_in(const std::vector<ReadScript>& scripts) {
    return own_uuid_of(
        scripts.size(), [&](std::size_t i) { return scripts[i].userbank; },
        [&](std::size_t i) -> std::optional<std::u32string> {
            // A script without bytes is treated like an unreadable file: it gives no uuid and the
            // search goes on.
            if (!scripts[i].bytes) return std::nullopt;
            return ksc_code_points(*scripts[i].bytes);
        });
}

// --- sounding zones and transfer class ---

bool in_wave_sequence_zone_at(ByteView program_blob, std::size_t at) {
    // The offsets are looked up again on each call; the scans in this namespace fetch them once
    // and use in_wave_sequence_zone directly.
    return in_wave_sequence_zone(program_blob, zones_of(program_blob.size()), at);
}

std::map<int, std::set<int>> zone_bank_refs(ByteView program_blob) {
    const std::vector<std::size_t> zones = zones_of(program_blob.size());
    std::map<int, std::set<int>> refs;
    for_each_occurrence(program_blob, ZONE_TAG, [&](std::size_t at) {
        // 19 bytes reach to the end of the number: 16 of field, one skipped and two of number.
        if (in_wave_sequence_zone(program_blob, zones, at) || !program_blob.contains(at, 19)) return;
        // The two values have opposite byte orders. Code bytes 00 04 give 4, while number bytes 2C
        // 01 give 44 + 256 = 300.
        const int code = program_blob.u16_be(at + 14);
        const int number = program_blob.data()[at + 17] + 256 * program_blob.data()[at + 18];
        if (number != 0) refs[code].insert(number);
    });
    return refs;
}

// Unlike the scans, this keeps number 0, repeats and zone order. badge_class needs the zeros to
// notice a Program that plays multisample 0.
std::vector<std::pair<Field, int>> playing_zone_fields(ByteView program_blob) {
    std::vector<std::pair<Field, int>> out;
    std::optional<std::size_t> mode_at = osc_mode_at(program_blob.size());
    if (!mode_at) return out;
    const int mode = program_blob.u8(*mode_at) & 7;
    // Mode 3 takes its zones from the EXi map instead of the HD-1 zone table.
    if (mode == 3) {
        for (const ExiZone& zone : playing_exi_zones(program_blob)) out.emplace_back(zone.field, static_cast<int>(zone.number));
        return out;
    }
    if (mode != 0 && mode != 1) return out;
    std::vector<std::size_t> zones = layout::zone_offsets(program_blob.size());
    if (mode == 0) zones.resize(zones.size() / 2);
    for (std::size_t at : zones) {
        if (program_blob.u8(at - 1) != 1) continue;
        out.emplace_back(field_at(program_blob, at), program_blob.u16_le(at + NUMBER_AT) & layout::MAX_INDEX);
    }
    return out;
}

bool exi_plays_user_samples(ByteView program_blob, std::string_view userbank_uuid) {
    // The Sampling field is in the set from the start, so an EXi zone can match even when no uuid
    // is given or it does not parse.
    std::set<Field> user_fields{layout::SAMPLING_FIELD};
    if (!userbank_uuid.empty()) {
        if (std::optional<Field> bytes = parse_uuid(userbank_uuid)) {
            user_fields.insert(*bytes);
            user_fields.insert(subbank2_of(*bytes));
        }
    }
    for (const ExiZone& zone : playing_exi_zones(program_blob))
        if (user_fields.contains(zone.field)) return true;
    return false;
}

// The last two scans read the whole record, so a reference in a zone that does not sound still
// gives "ships". They leave out number 0, so a Program whose only user references are to
// multisample 0 in HD-1 zones comes out as "rom".
std::string_view classify_program_transfer(ByteView program_blob, std::string_view userbank_uuid) {
    if (exi_plays_user_samples(program_blob, userbank_uuid)) return TRANSFER_SHIPS;
    if (!userbank_uuid.empty() && !decode_userbank_ms_indices(program_blob, userbank_uuid).empty()) return TRANSFER_SHIPS;
    if (!decode_bank2_ms_indices(program_blob, userbank_uuid).empty()) return TRANSFER_SHIPS;
    return TRANSFER_ROM;
}

// --- EXs libraries and badges ---

const std::map<std::string, std::set<int>, std::less<>>& FACTORY_EXS_BY_TARGET() {
    // Built once, on the first call, so the returned reference stays valid. Each later duderu set
    // starts as a copy of the one before: a number added to `duderu` also reaches duderu2 and
    // duderu3.
    static const std::map<std::string, std::set<int>, std::less<>> table = [] {
        const std::set<int> duderu{1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::set<int> duderu2 = duderu;
        duderu2.insert({17, 18});
        std::set<int> duderu3 = duderu2;
        duderu3.insert({22, 23, 206, 207, 208, 209, 210, 211, 212, 213, 214, 216, 217, 218});
        std::set<int> nautilus;
        for (int number = 301; number <= 314; ++number) nautilus.insert(number);
        return std::map<std::string, std::set<int>, std::less<>>{{"duderu", duderu},   {"duderu_exp", duderu},
                                                                 {"duderux", duderu},  {"duderu2", duderu2},
                                                                 {"duderu3", duderu3}, {"nautilus", nautilus}};
    }();
    return table;
}

std::optional<int> exs_number(std::int64_t bank) noexcept {
    if (bank < FIRST_EXS_BANK) return std::nullopt;
    // Codes come in pairs: 4 and 5 both give 1, 36 and 37 both give 17.
    return static_cast<int>((bank - 2) / 2);
}

// Odd codes are stereo. Adding 2 handles negative values, whose remainder in C++ is negative: -3 %
// 2 is -1, then (-1 + 2) % 2 is 1.
bool bank_is_stereo(std::int64_t bank) noexcept { return ((bank % 2) + 2) % 2 == 1; }

std::string exs_library_label(int number) {
    for (const auto& [known, name] : EXS_LIBRARY_NAMES)
        if (known == number) return "EXs" + std::to_string(number) + " " + std::string(name);
    return "EXs" + std::to_string(number);
}

std::vector<std::string> exs_libraries_needed(const std::vector<std::int64_t>& banks) {
    // The set merges a library's mono and stereo codes: banks 37, 4 and 36 give the labels for 1
    // and 17, in that order. Codes below 4 add nothing.
    std::set<int> numbers;
    for (std::int64_t bank : banks)
        if (std::optional<int> number = exs_number(bank)) numbers.insert(*number);
    std::vector<std::string> out;
    for (int number : numbers) out.push_back(exs_library_label(number));
    return out;
}

const std::set<int>& factory_exs_for(std::string_view target_device) {
    // Static because the function returns a reference, which must stay valid for an unknown key as
    // well.
    static const std::set<int> none;
    const std::string key = lower_unicode(strip_unicode(target_device));
    auto it = FACTORY_EXS_BY_TARGET().find(key);
    return it == FACTORY_EXS_BY_TARGET().end() ? none : it->second;
}

std::map<int, std::vector<int>> decode_expansion_bank_refs(ByteView program_blob) {
    std::map<int, std::vector<int>> out;
    // Uses the whole-record scan, so banks named by zones that do not sound are listed too.
    for (const auto& [code, numbers] : zone_bank_refs(program_blob))
        if (!contains_code(NON_EXPANSION_BANKS, code)) out[code] = std::vector<int>(numbers.begin(), numbers.end());
    return out;
}

std::vector<int> decode_sampling_stereo_refs(ByteView program_blob) {
    const std::map<int, std::set<int>> refs = zone_bank_refs(program_blob);
    auto it = refs.find(SAMPLING_STEREO_BANK);
    if (it == refs.end()) return {};
    return {it->second.begin(), it->second.end()};
}

std::string_view badge_class(ByteView program_blob, std::string_view userbank_uuid, bool ms0_has_samples,
                             const std::set<int>& factory_exs, const std::vector<std::string>& library_ids) {
    const std::string_view transfer = classify_program_transfer(program_blob, userbank_uuid);
    const std::set<Field> own =
        userbank_uuid.empty() ? std::set<Field>{} : own_bank_forms({std::string(userbank_uuid)});
    std::set<Field> libraries = own_bank_forms(library_ids);
    // The set's own bank may also be listed among the libraries. Removing its forms keeps the two
    // sets apart, so it is never counted as a loaded library.
    for (const Field& form : own) libraries.erase(form);

    bool plays_library = false;
    bool plays_ms0 = false;
    for (const auto& [field, number] : playing_zone_fields(program_blob)) {
        if (is_korg_form(field)) {
            const int code = field[14] * 256 + field[15];
            if (number != 0 && code == SAMPLING_STEREO_BANK) return TRANSFER_BUILTIN;
            // exs_number is absent only below 4, and the test just before has excluded 0 to 3, so
            // the dereference holds a value. With the default empty `factory_exs`, any sounding
            // EXs zone with a non-zero number gives "builtin".
            if (number != 0 && !contains_code(NON_EXPANSION_BANKS, code) && !factory_exs.contains(*exs_number(code)))
                return TRANSFER_BUILTIN;
            if (code == SAMPLING_MONO_BANK && number == 0) plays_ms0 = true;
            continue;
        }
        // Covers both forms of the own bank. Non-zero numbers need nothing here, since the
        // transfer class already accounts for them.
        if (own.contains(field)) {
            if (number == 0) plays_ms0 = true;
        } else if (libraries.contains(field)) {
            plays_library = true;
        } else if (number != 0 && is_outside_bank_field(ByteView(field.data(), field.size()), own)) {
            // One such zone decides the badge, even when the transfer class is "ships". Number 0
            // and fields that do not read as a bank id are ignored.
            return TRANSFER_BUILTIN;
        }
    }
    // Reached only when no zone returned "builtin". Multisample 0 raises the class only if the
    // caller says it holds samples, because the transfer scans do not count it.
    if (transfer == TRANSFER_ROM && (plays_library || (plays_ms0 && ms0_has_samples))) return TRANSFER_SHIPS;
    return transfer;
}

}  // namespace quorvex::hd1_ms_decoding
