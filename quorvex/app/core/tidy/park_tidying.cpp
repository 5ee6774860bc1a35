#include "core/tidy/park_tidying.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/ref_index.hpp"
#include "core/platform/model_profile.hpp"
#include "parsers/chunk_reader.hpp"
#include "utils/faults.hpp"
#include "files/names/byte_text.hpp"
#include "utils/json_values.hpp"

namespace quorvex::park_tidying {

using ref_index::Coord;
using ref_index::Reference;
using set_tidying::ResolveContext;
using set_tidying::Resolution;

namespace {

// One compiled pattern, kept for the life of the process.
class ParkPattern {
public:
    explicit ParkPattern(std::string_view pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr);
        if (!code_) throw RuntimeError("a built-in text pattern does not compile");
    }
    ~ParkPattern() { pcre2_code_free(code_); }
    ParkPattern(const ParkPattern&) = delete;
    ParkPattern& operator=(const ParkPattern&) = delete;

    // The named groups of a match; none when the text does not match.
    std::optional<std::map<std::string, std::string>> match(std::string_view text,
                                                            const std::vector<std::string>& names) const {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
        if (!data) throw RuntimeError("out of memory");
        const int found = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr);
        if (found < 0) return std::nullopt;
        const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
        std::map<std::string, std::string> out;
        out[""] = std::string(text.substr(vector[0], vector[1] - vector[0]));
        for (const std::string& name : names) {
            const int number = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
            if (number < 0 || number >= found || vector[2 * number] == PCRE2_UNSET) continue;
            out[name] = std::string(text.substr(vector[2 * number], vector[2 * number + 1] - vector[2 * number]));
        }
        return out;
    }

private:
    pcre2_code* code_ = nullptr;
};

const ParkPattern& park_program_text() {
    static const ParkPattern pattern(
        R"(^\s*(?P<bank>[A-Za-z](?:[A-Za-z\- ]*[A-Za-z])??)\s*[-:]?\s*(?P<slot>\d{1,3})\s*$)");
    return pattern;
}

const ParkPattern& park_duderu_prefix() {
    static const ParkPattern pattern(R"(^(?P<word>INT|USER|I|U)\s*-?\s*(?=[A-G]))");
    return pattern;
}

std::string park_fill(std::string_view text, std::string_view field, std::string_view value) {
    std::string out(text);
    const std::string key = "{" + std::string(field) + "}";
    if (auto at = out.find(key); at != std::string::npos) out.replace(at, key.size(), value);
    return out;
}

std::string park_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string park_trim(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string park_hex_pair(std::uint8_t first, std::uint8_t second) {
    const std::uint8_t bytes[2] = {first, second};
    return hex_text(ByteView(bytes, 2));
}

std::optional<Bytes> park_unhex(const Json& value) {
    if (!value.is_string()) throw ValueError("a field write's bytes must be hexadecimal text");
    const std::string text = value.get<std::string>();
    if (text.size() % 2 != 0) throw ValueError("odd-length hexadecimal text");
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            throw ValueError("a field write's bytes must be hexadecimal text");
        };
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    }
    return out;
}

int park_status_at(ByteView primary, std::int64_t at) {
    // A reference of this file always has its status byte inside it; one that would not is read as playing.
    if (at < 0 || static_cast<std::uint64_t>(at) + 2 >= primary.size()) return -1;
    return (primary.data()[static_cast<std::size_t>(at) + 2] >> 5) & 7;
}

bool park_external(std::int64_t status) {
    return std::find(hd1_timbre_decoding::EXTERNAL_STATUSES.begin(), hd1_timbre_decoding::EXTERNAL_STATUSES.end(),
                     status) != hd1_timbre_decoding::EXTERNAL_STATUSES.end();
}

std::optional<std::int64_t> park_whole(const Json& value) {
    if (value.is_boolean() || value.is_null()) return std::nullopt;
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(number));
    }
    if (value.is_string()) {
        const std::string text = park_trim(value.get<std::string>());
        std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
        if (start == text.size() || text.size() > 18 ||
            !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoll(text);
    }
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Known Inits and the default target

std::optional<Bytes> untouched_init_combination(ByteView primary, const PcgInventory& inventory,
                                                const slot_occupancy::KnownInits& known) {
    for (std::string_view init_name : slot_occupancy::INIT_COMBI_NAMES) {
        for (const PcgBankMap& bank : inventory.bank_maps) {
            if (bank.object_type != ref_index::COMBINATION || !ref_index::timbre_table_offset(bank.object_size)) continue;
            for (const PcgObjectSlot& slot : bank.slots) {
                if (park_trim(slot.name) != init_name) continue;
                if (slot.offset < 0 || static_cast<std::uint64_t>(slot.offset) >= primary.size()) continue;
                const ByteView record = primary.sub(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(bank.object_size));
                if (static_cast<std::int64_t>(record.size()) < bank.object_size) continue;
                if (slot_occupancy::slot_condition(ref_index::COMBINATION, bank.source_tag, bank.object_size, init_name,
                                                   record, &known) == slot_occupancy::FREE)
                    return record.to_bytes();
            }
        }
    }
    return std::nullopt;
}

slot_occupancy::KnownInits park_known_inits(ByteView primary) {
    slot_occupancy::KnownInits known = slot_occupancy::compiled_known();
    try {
        const PcgInventory inventory = parse_pcg_inventory_bytes(primary);
        known.update(slot_occupancy::in_file_known(inventory, primary, "", slot_occupancy::MIN_COPIES, false));
    } catch (const std::exception&) {
        // An unreadable file leaves the built-in Init records.
    }
    return known;
}

ProgramTarget default_target(ByteView primary, const PcgInventory* inventory, const slot_occupancy::KnownInits* known) {
    std::optional<Bytes> record;
    try {
        std::optional<PcgInventory> own_inventory;
        if (!inventory) inventory = &own_inventory.emplace(parse_pcg_inventory_bytes(primary));
        std::optional<slot_occupancy::KnownInits> own_known;
        if (!known) known = &own_known.emplace(park_known_inits(primary));
        record = untouched_init_combination(primary, *inventory, *known);
    } catch (const std::exception&) {
        record.reset();
    }
    if (!record) return FALLBACK_TARGET;
    std::map<ProgramTarget, int> counts;
    const std::vector<hd1_timbre_decoding::CombiTimbre> timbres = hd1_timbre_decoding::decode_combi_timbres(*record);
    for (std::size_t i = 1; i < timbres.size(); ++i) ++counts[{timbres[i].device_bank_id, timbres[i].program_slot}];
    if (counts.empty()) return FALLBACK_TARGET;
    int highest = 0;
    for (const auto& [pair, count] : counts) highest = std::max(highest, count);
    if (auto fallback = counts.find(FALLBACK_TARGET); fallback != counts.end() && fallback->second == highest)
        return FALLBACK_TARGET;
    for (const auto& [pair, count] : counts)  // ascending
        if (count == highest) return pair;
    return FALLBACK_TARGET;
}

// ---------------------------------------------------------------------------------------------
// Target and scope

std::optional<ProgramTarget> parse_program_text(const Json& text_in, std::string_view platform,
                                                const std::vector<std::int64_t>& banks) {
    const std::string text = text_in.is_null() ? std::string() : text_in.is_string() ? text_in.get<std::string>() : json_str(text_in);
    const auto match = park_program_text().match(text, {"bank", "slot"});
    if (!match) return std::nullopt;
    const std::string& digits = match->at("slot");
    const std::int64_t slot = std::stoll(digits);
    if (slot > 127) return std::nullopt;
    std::string bank_text = match->at("bank");
    const bool duderu = platform == "duderu";
    if (duderu) {
        bank_text = park_upper(bank_text);
        if (const auto prefix = park_duderu_prefix().match(bank_text, {"word"})) {
            const std::string& word = prefix->at("word");
            const std::string full = word == "I" ? "INT" : word == "U" ? "USER" : word;
            bank_text = full + "-" + bank_text.substr(prefix->at("").size());
        }
    }
    std::set<std::int64_t> ids(banks.begin(), banks.end());
    for (std::int64_t id : ids) {
        std::string label = korg_bank_name(ref_index::PROGRAM, id, platform);
        if (label.empty()) continue;
        if (duderu) label = park_upper(label);
        if (label == bank_text) return ProgramTarget{id, slot};
    }
    return std::nullopt;
}

TargetChoice target_from_params(const ResolveContext& ctx, const Json& raw, const slot_occupancy::KnownInits* known) {
    std::set<std::int64_t> program_banks;
    for (const auto& [key, format] : ctx.index.banks)
        if (key.first == ref_index::PROGRAM) program_banks.insert(key.second);
    const bool wants_default = raw.is_null() || (raw.is_string() && (raw.get<std::string>().empty() || raw == "default")) ||
                               (raw.is_object() && raw.contains("default") && json_truthy(raw["default"]));
    if (wants_default) {
        ProgramTarget target = default_target(ctx.buffers.at(std::string(ref_index::PRIMARY)), nullptr, known);
        if (target != FALLBACK_TARGET && !program_banks.contains(target.first)) target = FALLBACK_TARGET;
        return {target, true, {}};
    }
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 0; id <= 50; ++id) ids.push_back(id);
    std::string text;
    std::optional<ProgramTarget> target;
    if (raw.is_object() && raw.contains("program") && !raw["program"].is_null() && raw["program"] != "") {
        text = raw["program"].is_string() ? raw["program"].get<std::string>() : json_str(raw["program"]);
        target = parse_program_text(text, ctx.platform, ids);
    } else if (raw.is_object()) {
        const std::optional<std::int64_t> bank = raw.contains("bank") ? park_whole(raw["bank"]) : std::nullopt;
        const std::optional<std::int64_t> slot = raw.contains("slot") ? park_whole(raw["slot"]) : std::nullopt;
        if (bank && slot) target = ProgramTarget{*bank, *slot};
    } else if (raw.is_string()) {
        text = raw.get<std::string>();
        target = parse_program_text(text, ctx.platform, ids);
    }
    if (!target) {
        const std::string shown = park_trim(text).empty() ? "The Program you chose" : "'" + park_trim(text) + "'";
        const std::string example = ctx.platform == "duderu" ? "INT-A 000 or USER-A 012" : "A 000 or a 012";
        return {std::nullopt, false,
                "We could not read " + shown + " as a Program. Type it as the keyboard shows it, for example " + example + "."};
    }
    const auto [bank, slot] = *target;
    if (slot < 0 || slot > 127 || bank < 0 || bank > 255) return {std::nullopt, false, "There is no such Program."};
    if (*target == FALLBACK_TARGET) return {target, false, {}};
    const Coord coord{std::string(ref_index::PROGRAM), bank, slot};
    if (ctx.index.objects.contains(coord)) return {target, false, {}};
    return {std::nullopt, false, park_fill(NOT_IN_SET, "what", ctx.where(coord))};
}

std::optional<std::set<std::int64_t>> park_scope(const Json& params) {
    if (!params.is_object() || !params.contains("banks") || params["banks"].is_null()) return std::nullopt;
    const Json& banks = params["banks"];
    const auto fail = [] { return TidyError("Choose the Combination banks to look at."); };
    if (!banks.is_array() || banks.empty()) throw fail();
    std::set<std::int64_t> out;
    for (const Json& element : banks) {
        const std::optional<std::int64_t> bank = park_whole(element);
        if (!bank) throw fail();
        out.insert(*bank);
    }
    return out;
}

std::string parts_words(const std::vector<std::int64_t>& indices) {
    if (indices.empty()) return "parts";
    if (indices.size() == 1) return "part " + std::to_string(indices.front() + 1);
    std::string out = "parts ";
    for (std::size_t i = 0; i + 1 < indices.size(); ++i) out += (i ? ", " : "") + std::to_string(indices[i] + 1);
    return out + " and " + std::to_string(indices.back() + 1);
}

// ---------------------------------------------------------------------------------------------
// Verification and freed Programs

void verify_only_off_entries(const ResolveContext& ctx, const Json& writes, const std::set<std::int64_t>& allowed) {
    std::set<std::int64_t> off;
    for (const Reference& reference : ctx.index.references)
        if (reference.file == ref_index::PRIMARY && reference.field == "timbre" &&
            reference.status == hd1_timbre_decoding::STATUS_OFF)
            off.insert(reference.at);
    const Bytes& primary = ctx.buffers.at(std::string(ref_index::PRIMARY));
    std::set<std::int64_t> passed;
    for (const Json& write : writes) {
        const Json file = write.is_object() && write.contains("file") ? write["file"] : Json();
        const std::string role = json_truthy(file) ? json_str(file) : std::string(ref_index::PRIMARY);
        const std::int64_t at = to_whole_number(write.at("at"));
        const std::optional<Bytes> fresh = park_unhex(write.at("new"));
        const std::optional<Bytes> old = park_unhex(write.at("old"));
        const bool refused = role != ref_index::PRIMARY || fresh->size() != 2 || old->size() != 2 || !off.contains(at) ||
                             passed.contains(at) || park_status_at(primary, at) != hd1_timbre_decoding::STATUS_OFF ||
                             primary[static_cast<std::size_t>(at)] != (*old)[0] ||
                             primary[static_cast<std::size_t>(at) + 1] != (*old)[1] || !allowed.contains(at) ||
                             !allowed.contains(at + 1);
        if (refused) throw TidyError(std::string(PARK_REFUSED));
        passed.insert(at);
    }
}

std::vector<Coord> freed_programs(const ResolveContext& ctx, const std::map<ProgramTarget, std::int64_t>& named_before,
                                  const std::set<ref_index::Identity>& parked, const Coord& target) {
    if (ctx.index.blind) return {};
    std::set<Coord> candidates;
    for (const auto& [pair, count] : named_before) {
        Coord coord{std::string(ref_index::PROGRAM), pair.first, pair.second};
        if (coord != target) candidates.insert(std::move(coord));
    }
    std::set<Coord> used;
    for (const Reference& reference : ctx.index.references) {
        if (!candidates.contains(reference.target)) continue;
        if (parked.contains(reference.identity())) continue;
        if (reference.field == "timbre" && park_external(reference.status)) continue;
        used.insert(reference.target);
    }
    std::vector<Coord> out;
    for (const Coord& coord : candidates)
        if (!used.contains(coord) && ctx.index.objects.contains(coord)) out.push_back(coord);
    return out;
}

// ---------------------------------------------------------------------------------------------
// The park

namespace {

// What one park asks for: the set, the Program its switched-off parts are to name and where.
struct ParkRequest {
    ResolveContext& ctx;
    const Json& params;
    const Bytes& primary;
    const slot_occupancy::KnownInits& known;
    const std::optional<std::set<std::int64_t>>& scope;
    ProgramTarget target;
    std::string target_where;
};

// What the walk over the Combinations found and rewrote.
struct ParkWalk {
    std::int64_t off_parts = 0, already_there = 0, empty_left = 0, combinations = 0, held_back = 0;
    std::set<ProgramTarget> off_programs;
    std::map<std::int64_t, std::int64_t> factory;  // bank -> parts a factory bank keeps
    std::map<ProgramTarget, std::int64_t> named_before;
    std::set<ref_index::Identity> parked;
    std::set<std::int64_t> allowed_offsets;
    Json changes = Json::array();
};

std::vector<const ref_index::ObjectEntry*> combinations_in_order(const ResolveContext& ctx) {
    std::vector<const ref_index::ObjectEntry*> combis;
    for (const auto& [coord, entry] : ctx.index.objects)
        if (coord.kind == ref_index::COMBINATION) combis.push_back(&entry);
    std::sort(combis.begin(), combis.end(), [](const auto* a, const auto* b) { return a->coord < b->coord; });
    return combis;
}

// The Combination's switched-off parts, by part.
std::vector<Reference> switched_off_parts(const ref_index::OwnedReferences& owned, const Coord& coord) {
    std::vector<Reference> off;
    if (const std::vector<Reference>* own = owned.find(ref_index::owner_of(coord)))
        for (const Reference& reference : *own)
            if (reference.field == "timbre" && reference.status == hd1_timbre_decoding::STATUS_OFF) off.push_back(reference);
    std::stable_sort(off.begin(), off.end(), [](const Reference& a, const Reference& b) { return a.index < b.index; });
    return off;
}

// Writes the target into each switched-off part that names another Program; the parts rewritten.
std::vector<const Reference*> point_parts_at_target(const ParkRequest& request, const std::vector<Reference>& off,
                                                    ParkWalk& walk, Resolution& out) {
    const auto [target_bank, target_slot] = request.target;
    std::vector<const Reference*> rewritten;
    for (const Reference& reference : off) {
        const std::int64_t at = reference.at;
        if (reference.file != ref_index::PRIMARY || park_status_at(request.primary, at) != hd1_timbre_decoding::STATUS_OFF)
            continue;
        const std::uint8_t slot_byte = request.primary[static_cast<std::size_t>(at)];
        const std::uint8_t bank_byte = request.primary[static_cast<std::size_t>(at) + 1];
        if (bank_byte == target_bank && slot_byte == target_slot) {
            ++walk.already_there;
            continue;
        }
        out.field_writes.push_back(Json{{"file", std::string(ref_index::PRIMARY)},
                                        {"at", at},
                                        {"old", park_hex_pair(slot_byte, bank_byte)},
                                        {"new", park_hex_pair(static_cast<std::uint8_t>(target_slot),
                                                              static_cast<std::uint8_t>(target_bank))}});
        walk.allowed_offsets.insert(at);
        walk.allowed_offsets.insert(at + 1);
        walk.parked.insert(reference.identity());
        ++walk.named_before[{reference.target.bank, reference.target.slot}];
        rewritten.push_back(&reference);
    }
    return rewritten;
}

// "Combination A 000 'Pad': switched-off parts 3 and 4 now name A 000 (before: A 012, B 001)."
std::string park_change_line(const ParkRequest& request, const ref_index::ObjectEntry& entry,
                             const std::vector<const Reference*>& rewritten) {
    std::vector<std::int64_t> indices;
    std::set<std::string> before;
    for (const Reference* reference : rewritten) {
        indices.push_back(reference->index);
        before.insert(request.ctx.where(reference->target));
    }
    std::string listed;
    std::size_t shown = 0;
    for (const std::string& words : before) {
        if (shown == 4) break;
        listed += (shown++ ? ", " : "") + words;
    }
    if (before.size() > 4) listed += "…";
    return "Combination " + request.ctx.where(entry.coord) + " '" + entry.name + "': switched-off " + parts_words(indices) +
           " now name" + (rewritten.size() == 1 ? "s" : "") + " " + request.target_where + " (before: " + listed + ").";
}

// Parks one Combination's switched-off parts, unless it is an empty Init slot, in a factory bank
// left out, or in DUDERU format while the target lies beyond a DUDERU's banks.
void park_combination(const ParkRequest& request, const ref_index::OwnedReferences& owned,
                      const ref_index::ObjectEntry& entry, ParkWalk& walk, Resolution& out) {
    ResolveContext& ctx = request.ctx;
    const Coord& coord = entry.coord;
    if (request.scope && !request.scope->contains(coord.bank)) return;
    if (!ref_index::timbre_table_offset(entry.size)) return;
    const std::vector<Reference> off = switched_off_parts(owned, coord);
    if (off.empty()) return;
    const std::optional<Bytes> record = ctx.index.record(request.primary, coord);
    std::optional<ByteView> view;
    if (record) view = ByteView(*record);
    if (slot_occupancy::slot_condition(ref_index::COMBINATION, entry.tag, entry.size, entry.name, view, &request.known) ==
        slot_occupancy::FREE) {
        walk.empty_left += static_cast<std::int64_t>(off.size());
        return;
    }
    walk.off_parts += static_cast<std::int64_t>(off.size());
    for (const Reference& reference : off) walk.off_programs.insert({reference.target.bank, reference.target.slot});
    if (!ctx.allowed(coord, request.params)) {
        walk.factory[coord.bank] += std::count_if(off.begin(), off.end(), [&](const Reference& reference) {
            return ProgramTarget{reference.target.bank, reference.target.slot} != request.target;
        });
        return;
    }
    if (entry.size == static_cast<std::int64_t>(hd1_timbre_decoding::DUDERU_COMBI_OBJECT_SIZE) && ctx.platform == "nautilus" &&
        request.target.first > DUDERU_MAX_PROGRAM_BANK) {
        ++walk.held_back;
        return;
    }
    const std::vector<const Reference*> rewritten = point_parts_at_target(request, off, walk, out);
    if (rewritten.empty()) return;
    ++walk.combinations;
    if (walk.changes.size() < MAX_CHANGE_LINES) walk.changes.push_back(park_change_line(request, entry, rewritten));
}

// The change lines, with how many Combinations changed beyond those shown.
Json park_changes(const ParkWalk& walk) {
    Json changes = walk.changes;
    if (walk.combinations > static_cast<std::int64_t>(changes.size()))
        changes.push_back("… and " + std::to_string(walk.combinations - static_cast<std::int64_t>(changes.size())) +
                          " more Combinations.");
    return changes;
}

// Refuses the parts factory banks keep, by bank, and the DUDERU Combinations held back; the number
// of parts the factory banks keep.
std::int64_t refuse_parts_left(const ResolveContext& ctx, const ParkWalk& walk, Resolution& out) {
    std::int64_t factory_left = 0;
    for (const auto& [bank, count] : walk.factory) {
        factory_left += count;
        if (count <= 0) continue;
        std::string label = korg_bank_name(ref_index::COMBINATION, bank, ctx.platform);
        if (label.empty()) label = "bank " + std::to_string(bank);
        out.refused.push_back(Json{{"item", "Combination bank " + label + " (" + std::to_string(count) + " switched-off part" +
                                                (count == 1 ? "" : "s") + ")"},
                                   {"reason", std::string(set_tidying::FACTORY_BANK_REASON)}});
    }
    if (walk.held_back > 0)
        out.refused.push_back(Json{{"item", std::to_string(walk.held_back) + " Combination" +
                                                (walk.held_back == 1 ? "" : "s") + " in DUDERU format"},
                                   {"reason", "A DUDERU Combination cannot name a Program in that bank."}});
    return factory_left;
}

// The freed Programs the user may change, as the reply lists them.
Json freed_listing(const ResolveContext& ctx, const std::vector<Coord>& freed, const Json& params) {
    Json listed = Json::array();
    for (const Coord& coord : freed)
        if (ctx.allowed(coord, params))
            listed.push_back(Json{{"kind", std::string(ref_index::PROGRAM)},
                                  {"bank", coord.bank},
                                  {"slot", coord.slot},
                                  {"where", ctx.where(coord)},
                                  {"name", ctx.name(coord)}});
    return listed;
}

}  // namespace

Resolution resolve_park(ResolveContext& ctx, const Json& params) {
    Resolution out;
    const Bytes& primary = ctx.buffers.at(std::string(ref_index::PRIMARY));
    const slot_occupancy::KnownInits known = park_known_inits(primary);
    const std::optional<std::set<std::int64_t>> scope = park_scope(params);
    const Json raw = params.is_object() && params.contains("target") ? params["target"] : Json();
    const TargetChoice choice = target_from_params(ctx, raw, &known);
    if (!choice.target) {
        out.refused.push_back(Json{{"item", "The Program to point at"}, {"reason", choice.refusal}});
        out.counts = Json{{"parts", 0}, {"combinations", 0}, {"refused", 1}};
        return out;
    }
    const auto [target_bank, target_slot] = *choice.target;
    const Coord target{std::string(ref_index::PROGRAM), target_bank, target_slot};
    const ParkRequest request{ctx, params, primary, known, scope, *choice.target, ctx.where(target)};
    out.info["target"] = Json{{"bank", target_bank},
                              {"slot", target_slot},
                              {"where", request.target_where},
                              {"name", ctx.name(target)},
                              {"isDefault", choice.is_default}};

    if (ctx.index.blind) out.warnings.push_back("A Combination of this set could not be read, so its parts are left as they are.");

    ParkWalk walk;
    const ref_index::OwnedReferences& owned = ctx.index.owned();
    for (const ref_index::ObjectEntry* entry : combinations_in_order(ctx)) park_combination(request, owned, *entry, walk, out);
    out.changes = park_changes(walk);
    const std::int64_t factory_left = refuse_parts_left(ctx, walk, out);

    verify_only_off_entries(ctx, out.field_writes, walk.allowed_offsets);

    const std::vector<Coord> freed = freed_programs(ctx, walk.named_before, walk.parked, target);
    out.info["freed"] = freed_listing(ctx, freed, params);
    const std::int64_t freed_count = static_cast<std::int64_t>(out.info["freed"].size());

    if (!out.field_writes.empty()) out.warnings.push_back(park_fill(TRADE_OFF, "where", request.target_where));

    const std::size_t off_programs = walk.off_programs.size() - (walk.off_programs.contains(*choice.target) ? 1 : 0);
    const std::int64_t programs =
        static_cast<std::int64_t>(walk.named_before.size()) - (walk.named_before.contains(*choice.target) ? 1 : 0);
    out.counts = Json{{"offParts", walk.off_parts},
                      {"offPrograms", off_programs},
                      {"parts", out.field_writes.size()},
                      {"combinations", walk.combinations},
                      {"programs", programs},
                      {"alreadyThere", walk.already_there},
                      {"freedPrograms", freed_count},
                      {"freedFactoryPrograms", static_cast<std::int64_t>(freed.size()) - freed_count},
                      {"factoryLeft", factory_left},
                      {"emptyLeft", walk.empty_left},
                      {"refused", out.refused.size()}};
    return out;
}

std::string label_park(const Json& /*params*/, const Resolution& resolution) {
    const std::size_t n = resolution.field_writes.size();
    std::string where;
    if (resolution.info.is_object() && resolution.info.contains("target") && resolution.info["target"].is_object()) {
        const Json& target = resolution.info["target"];
        if (target.contains("where") && json_truthy(target["where"])) where = json_str(target["where"]);
    }
    if (where.empty()) where = "one Program";
    return "Pointed " + std::to_string(n) + " switched-off part" + (n == 1 ? "" : "s") + " at " + where;
}

void register_operations() { set_tidying::register_op({std::string(OP_TYPE), resolve_park, label_park}); }

}  // namespace quorvex::park_tidying
