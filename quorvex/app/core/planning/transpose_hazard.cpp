/*
 * Finds Set List slots whose Transpose moves drum or step sounds away from the keys they were made
 * for, and makes changed copies of sounds that cancel the move. locate reads the sound's record,
 * and judge_slot has it judged as a Program or a Combination and fills one JSON record.
 * transpose_hazards gathers these records for a project, and finding turns one into a warning.
 * apply_variant is the writing side: it applies the shifts of a variant to the bytes of a record.
 * Both sides share the offset tables and the rule that the shift is the slot's Transpose with its
 * sign turned round.
 */
#include "core/planning/transpose_hazard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/pcg/inventory_cache.hpp"
#include "core/planning/merge_planning.hpp"
#include "core/engine/build_stamp.hpp"
#include "core/objects/hd1_timbre_decoding.hpp"
#include "core/objects/object_carrying.hpp"
#include "core/objects/sample_program_output.hpp"
#include "core/pcg/korg_strings.hpp"
#include "core/platform/model_profile.hpp"
#include "models/project_schema.hpp"
#include "parsers/chunk_reader.hpp"
#include "parsers/set_files.hpp"
#include "utils/faults.hpp"
#include "files/identity/hashing.hpp"
#include "files/log/json_logging.hpp"
#include "utils/json_values.hpp"
#include "utils/text_format.hpp"
#include "utils/utf8.hpp"

namespace quorvex::transpose_hazard {

namespace {

namespace fs = std::filesystem;
namespace timbres = hd1_timbre_decoding;

// Record lengths in bytes. A Combination of another length is neither judged nor copied, because
// its fields could not be found reliably.
constexpr std::size_t DUDERU_COMBINATION = 7810;
constexpr std::size_t NAUTILUS_COMBINATION = 5640;

// Programs are told apart by record length. Without an entry classify_program reports no drums
// rather than read the wrong byte.
std::optional<std::size_t> mode_at(std::size_t length) {
    for (const auto& [size, at] : OSC_MODE_AT)
        if (size == length) return at;
    return std::nullopt;
}

// Points into the constant table, or is null when pitch bytes are not known for this length.
// Callers must test it before use.
const OscPitchOffsets* pitch_offsets(std::size_t length) {
    for (const OscPitchOffsets& entry : OSC_PITCH_AT)
        if (entry.length == length) return &entry;
    return nullptr;
}

// Zero is written "+0".
std::string with_sign(std::int64_t value) { return (value >= 0 ? "+" : "") + std::to_string(value); }

// A map key or shift of a variant: a whole number, or its decimal text.
std::int64_t variant_number(const Json& value) {
    // 3.0 passes and 2.5 does not, nor does an infinity or NaN. Booleans, null, arrays and objects
    // are turned away by the second branch.
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (!std::isfinite(number) || number != std::trunc(number))
            throw ValueError("The copy's settings hold " + dump_json(value) + ", which is not a whole number.");
    } else if (!value.is_number() && !value.is_string()) {
        throw ValueError("The copy's settings hold " + dump_json(value) + ", which is not a whole number.");
    }
    return to_whole_number(value);
}

// A variant map's entries by their key as a number, equal keys in the map's order.
std::vector<std::pair<std::int64_t, std::int64_t>> ordered_entries(const Json& variant, const char* member) {
    // A missing or null member gives no entries, while a member of another type is an error. Keys
    // are sorted as numbers, so "10" comes after "2" and the list of changes follows the timbre
    // numbers.
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    if (!variant.is_object()) return out;
    auto map = variant.find(member);
    if (map == variant.end() || map->is_null()) return out;
    if (!map->is_object()) throw ValueError("The copy's settings cannot be read.");
    for (const auto& [key, shift] : map->items()) out.emplace_back(variant_number(Json(key)), variant_number(shift));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Writes JSON in one fixed form, with sorted keys, no spaces and plain ASCII, so that equal
// settings give equal text whatever order their keys were stored in: {"b":1,"a":[true,null]}
// becomes {"a":[true,null],"b":1}. variant_digest hashes this text, so any change of form here
// changes the digests.
void canonical_json(const Json& value, std::string& out) {
    switch (value.type()) {
    case Json::value_t::object: {
        std::vector<std::string> keys;
        for (const auto& [key, _] : value.items()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        out += '{';
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i) out += ',';
            canonical_json(Json(keys[i]), out);
            out += ':';
            canonical_json(value.at(keys[i]), out);
        }
        out += '}';
        return;
    }
    case Json::value_t::array:
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            canonical_json(value[i], out);
        }
        out += ']';
        return;
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        out += '"';
        auto unicode = [&](unsigned unit) {
            char buffer[16];  // any unsigned fits, not only a UTF-16 unit
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unit);
            out += buffer;
        };
        for (std::size_t pos = 0; pos < text.size();) {
            char32_t c = utf8_next(text, pos);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Printable ASCII stands as it is. Other control characters, 127 and anything
                // above it are written as escapes.
                if (c >= 32 && c <= 126) {
                    out += static_cast<char>(c);
                } else if (c > 0xFFFF) {
                    // Characters above U+FFFF need two escapes, as in UTF-16. For U+1F600 the rest
                    // is 0xF600: its upper bits give 0xD83D and its lower ten give 0xDE00.
                    unicode(0xD800 + ((c - 0x10000) >> 10));
                    unicode(0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    unicode(static_cast<unsigned>(c));
                }
            }
        }
        out += '"';
        return;
    }
    case Json::value_t::number_float: out += shortest_float_text(value.get<double>()); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    default: out += value.dump(); return;  // integers in plain decimal
    }
}

std::string trimmed_ascii_name(ByteView blob) {
    std::string name;
    // The name ends at the first zero byte or at the end of the field or record, whichever comes
    // first. Bytes of 128 and above are dropped.
    for (std::size_t i = NAME_AT; i < NAME_AT + NAME_SIZE && i < blob.size(); ++i) {
        std::uint8_t byte = blob.data()[i];
        if (byte == 0) break;
        if (byte < 128) name += static_cast<char>(byte);
    }
    return strip_unicode(name);
}

// A set file that cannot be read gives no value instead of an error, so a caller can pass over
// this one sound.
std::optional<Bytes> read_record(const SetRef& set, const std::string& path, const PcgObjectSlot& entry) {
    return unless_set_file_fault([&] {
        return read_set_file_range(set, path, SetFileKind::Pcg, static_cast<std::uint64_t>(std::max<std::int64_t>(entry.offset, 0)),
                                   static_cast<std::size_t>(std::max<std::int64_t>(entry.size, 0)));
    });
}

// An unknown reason gives an empty text.
std::string reason_word(std::string_view reason) {
    for (const auto& [key, words] : REASON_WORDS)
        if (key == reason) return std::string(words);
    return {};
}

// An empty target bank counts as a Set List too, but a slot must be given. Sounds placed in banks
// only have no slot Transpose to judge.
bool is_set_list_placement(const PatchSelection& patch) {
    return (patch.target_bank.empty() || patch.target_bank == "SETLIST") && !patch.target_slot.empty();
}

// The variant's Transpose, null when it has none; ValueError for a value that is no whole number.
Json variant_transpose(const Json& variant) {
    auto found = variant.find("transpose");
    if (found == variant.end() || found->is_null()) return nullptr;
    return to_whole_number(*found);
}

// Fills the record for a Program. The risk needs both drums or steps and a Transpose other than 0;
// a copy is offered only if each such oscillator can be moved back by the same amount.
void judge_program(Json& record, ByteView blob, std::int64_t trans, bool other_keyboard, bool enabled) {
    ProgramDrums drums = classify_program(blob);
    const std::string reason = drums.reason();
    record["kind"] = reason;
    const bool risk = !reason.empty() && trans != 0;
    record["risk"] = risk;
    const OscPitchOffsets* offsets = pitch_offsets(blob.size());
    bool all_fit = true;
    for (const auto& [osc, kind] : drums.oscillators) {
        int octave = 0;
        int transpose = 0;
        std::optional<std::pair<int, int>> moved;
        // For a record length without known pitch offsets `moved` stays empty, so the oscillator
        // does not fit and no copy is offered.
        if (offsets != nullptr) {
            std::tie(octave, transpose) = osc_pitch(blob, osc);
            // The shift is the negative of the slot's Transpose: for a slot at +5 the oscillator
            // must go down 5 for its drums to sound as before.
            moved = split_osc_pitch(octave, transpose, -trans);
        }
        all_fit = all_fit && moved.has_value();
        Json entry = Json::object();
        entry["oscillator"] = osc;
        entry["reason"] = kind;
        entry["octave"] = octave;
        entry["transpose"] = transpose;
        entry["newOctave"] = moved ? Json(moved->first) : Json(nullptr);
        entry["newTranspose"] = moved ? Json(moved->second) : Json(nullptr);
        entry["fits"] = moved.has_value();
        record["oscillators"].push_back(std::move(entry));
    }
    record["fixes"] = risk ? Json::array({"trans0"}) : Json::array();
    if (!risk) return;
    // The first reason that applies is the one told. When the whole sound is drums, moving it back
    // would only undo the slot's Transpose, so Trans 0 does the same without a copy. A Program in
    // another mode than DOUBLE is answered the same way.
    if (drums.whole_sound() || drums.mode != DOUBLE) {
        record["whyNot"] = "wholeSound";
    } else if (!enabled) {
        record["whyNot"] = "notYet";
    } else if (other_keyboard) {
        record["whyNot"] = "otherKeyboard";
    } else if (all_fit) {
        record["fixable"] = true;
        record["fixes"].push_back("oscillator");
    } else {
        record["whyNot"] = "doesNotFit";
    }
}

// False for a record that is no Combination of a known length.
bool judge_combination(Json& record, const Located& located, const Json& variant, std::int64_t trans,
                       bool duderu_sound, bool other_keyboard, bool enabled) {
    const ByteView blob(located.blob);
    // Tested before anything is written to the record, and judge_slot drops the slot on false.
    if (blob.size() != DUDERU_COMBINATION && blob.size() != NAUTILUS_COMBINATION) return false;
    // Either sign is enough, the detected keyboard or the record length, since the detection can
    // come back empty.
    const bool duderu = duderu_sound || blob.size() == DUDERU_COMBINATION;
    // Stays null when the variant has no map of timbres. Below, an existing variant without that
    // map then ticks no timbre.
    const Json* ticks = nullptr;
    if (!variant.empty()) {
        auto map = variant.find("timbreTranspose");
        if (map != variant.end() && map->is_object()) ticks = &*map;
    }
    bool moves = false;
    bool any_fixable = false;
    std::set<std::string> moving;
    for (const timbres::CombiTimbre& timbre : timbres::decode_combi_timbres(blob)) {
        // Timbres that send MIDI out are skipped. Of the rest, those switched off are still looked
        // at, for a disabled timbre with drums is listed for the user too.
        if (timbre.sends_midi_out()) continue;
        if (timbre.status != timbres::STATUS_INT && timbre.status != timbres::STATUS_OFF) continue;
        std::string reason;
        std::string program_name;
        // The bank id alone tells these drums, so no Program record is looked up and the name is
        // built from the slot number.
        if (duderu && timbre.device_bank_id == DUDERU_GM_DRUM_BANK) {
            reason = GM_DRUMS;
            program_name = "GM drums " + zero_padded(timbre.program_slot);
        } else {
            // The Program is looked up in the sound's own set. If it is not there the reason stays
            // empty and the timbre counts as having no drums.
            auto [program, name] = program_in_donor(located, timbre.device_bank_id, timbre.program_slot);
            if (program) reason = classify_program(*program).reason();
            program_name = std::move(name);
        }
        const bool plays = timbre.status == timbres::STATUS_INT;
        // A timbre that is off and has no drums is left out; one that plays is listed in either
        // case.
        if (!plays && reason.empty()) continue;
        const int now = timbre_transpose(blob, timbre.timbre_index);
        // With the timbre at +2 and the slot at +5 the new value is -3, and the two add up to the
        // old +2 again. A timbre at -58 would need -63, which is beyond the -60 that apply_variant
        // names as the limit.
        const std::int64_t wanted = now - trans;
        const bool fits = wanted >= TIMBRE_TRANSPOSE_RANGE.first && wanted <= TIMBRE_TRANSPOSE_RANGE.second;
        const bool from_keys = timbre.keyboard();
        // Only a timbre that sounds and is played from the keys makes the risk, as the slot's
        // Transpose is harmful where keys choose the drums.
        if (plays && from_keys && !reason.empty()) {
            moves = true;
            moving.insert(reason);
        }
        if (fits && plays && !reason.empty()) any_fixable = true;
        const int number = timbre.timbre_index + 1;
        bool ticked;
        // An existing variant shows the user's own choice, by the timbre number counted from 1.
        // Without one the ticks are a suggestion: timbres that play drums from the keys and can be
        // moved, but not Wave Sequences.
        if (!variant.empty())
            ticked = ticks != nullptr && ticks->contains(std::to_string(number));
        else
            ticked = plays && from_keys && fits && (reason == DRUM_KIT || reason == GM_DRUMS);
        Json entry = Json::object();
        entry["timbre"] = number;
        entry["programName"] = program_name;
        entry["reason"] = reason;
        entry["status"] = plays ? "INT" : "Off";
        entry["fromKeys"] = from_keys;
        entry["transpose"] = now;
        entry["newTranspose"] = wanted;
        entry["fits"] = fits;
        entry["ticked"] = ticked;
        record["timbres"].push_back(std::move(entry));
    }
    // If several reasons apply, the record names one, in this order: a Drum Kit before GM drums
    // before a Wave Sequence.
    for (std::string_view kind : {DRUM_KIT, GM_DRUMS, WAVE_SEQUENCE}) {
        if (moving.contains(std::string(kind))) {
            record["kind"] = std::string(kind);
            break;
        }
    }
    const bool risk = moves && trans != 0;
    record["risk"] = risk;
    record["fixes"] = risk ? Json::array({"trans0"}) : Json::array();
    // As for Programs, the first obstacle met is the one given. Setting Trans to 0 is offered in
    // any case of risk, and the copy is added only when nothing stands in the way.
    if (risk) {
        if (!enabled) record["whyNot"] = "notYet";
        else if (other_keyboard) record["whyNot"] = "otherKeyboard";
        else if (!any_fixable) record["whyNot"] = "doesNotFit";
        else {
            record["fixable"] = true;
            record["fixes"].push_back("keepDrums");
        }
    }
    return true;
}

// Judges one placed sound. No value means there is nothing to tell: it is not in a Set List, its
// Transpose is 0 and it has no variant, its record cannot be found or judged, or neither a risk
// nor a variant is left at the end. `lenient` decides whether a damaged variant is an error or is
// ignored.
std::optional<Json> judge_slot(const Project& project, const PatchSelection& patch, SourceRecordCache* cache,
                               std::optional<bool> enabled, bool lenient) {
    if (!is_set_list_placement(patch)) return std::nullopt;
    const std::int64_t trans = effective_transpose(patch, cache);
    Json variant = patch.object_variant.is_object() ? patch.object_variant : Json::object();
    Json stored_transpose = nullptr;
    if (!variant.empty()) {
        try {
            stored_transpose = variant_transpose(variant);
        } catch (const ValueError& error) {
            if (!lenient) throw;
            // A damaged copy description must not hide the slot or the rest of the list.
            log_event(get_logger(std::string(LOGGER_NAME) + ".transpose_hazard"), "transpose_variant_skipped",
                      Json{{"patchId", patch.id}, {"error", error.what()}});
            // Emptying the variant lets the slot be judged as if it had no copy, so its risk still
            // shows.
            variant = Json::object();
        }
    }
    // A slot at Transpose 0 with a variant goes on, as its copy is no longer needed and that has
    // to be told.
    if (trans == 0 && variant.empty()) return std::nullopt;
    std::optional<Located> located = locate(project, patch);
    if (!located) return std::nullopt;

    // The name the user gave comes first, then the slot's display text, the sound's name and last
    // the name in the record.
    const std::string& shown = !patch.custom_name.empty()        ? patch.custom_name
                               : !patch.slot_display_text.empty() ? patch.slot_display_text
                               : !patch.name.empty()              ? patch.name
                                                                  : located->name;
    Json record = Json::object();
    record["targetSetList"] = zero_padded(patch.target_set_list_index.empty() ? "000" : patch.target_set_list_index);
    record["targetSlot"] = zero_padded(patch.target_slot);
    record["name"] = strip_unicode(shown);
    record["soundName"] = located->name;
    record["objectType"] = located->key.object_type;
    record["transpose"] = trans;
    record["kind"] = "";
    record["risk"] = false;
    record["fixable"] = false;
    record["whyNot"] = "";
    record["fixes"] = Json::array();
    record["variant"] = variant.empty() ? Json(nullptr) : variant;
    record["variantTranspose"] = variant.empty() ? Json(nullptr) : stored_transpose;
    record["state"] = "";
    record["timbres"] = Json::array();
    record["oscillators"] = Json::array();

    const std::string sound_keyboard = platform_of(located->set, located->key.source_pcg_path);
    const std::string target_keyboard = target_platform(project.output.target_device);
    // A keyboard that could not be detected does not count as another one, so an unknown source
    // does not bar the copy.
    const bool other_keyboard = !sound_keyboard.empty() && sound_keyboard != target_keyboard;
    // A caller that judges many slots passes the answer in; otherwise it is worked out here.
    const bool offered = enabled ? *enabled : variant_fix_enabled(project);

    if (located->key.object_type == PROGRAM) {
        judge_program(record, located->blob, trans, other_keyboard, offered);
    } else if (!judge_combination(record, *located, variant, trans, sound_keyboard == MODEL_DUDERU, other_keyboard,
                                  offered)) {
        return std::nullopt;
    }

    if (!variant.empty()) {
        // This is a reference into the record. The lines below only give a new value to "state",
        // which exists already; adding a new member while it is in use could leave it dangling.
        const Json& made_for = record["variantTranspose"];
        // The test for 0 comes first, or an unneeded copy would be called stale. With the slot at
        // +5, a copy made for +3 is stale, one made for +5 is kept, and one that does not say what
        // it was made for is kept as well.
        if (trans == 0) record["state"] = "unneeded";
        else if (!made_for.is_null() && made_for.get<std::int64_t>() != trans) record["state"] = "stale";
        else record["state"] = "kept";
    } else if (record["risk"].get<bool>()) {
        record["state"] = "risk";
    }
    if (record["state"].get<std::string>().empty()) return std::nullopt;
    return record;
}

}  // namespace

// ---- Drum classification and slot location ---------------------------------------------------

std::string ProgramDrums::reason() const {
    for (const auto& [_, kind] : oscillators)
        if (kind == DRUM_KIT) return std::string(DRUM_KIT);
    return oscillators.empty() ? std::string() : std::string(WAVE_SEQUENCE);
}

// True when no sounding oscillator is free of drums or steps: both in the double modes, the first
// in any other.
bool ProgramDrums::whole_sound() const {
    if (oscillators.empty()) return false;
    if (mode == DOUBLE || mode == DOUBLE_DRUMS) return oscillators.contains(1) && oscillators.contains(2);
    return oscillators.contains(1);
}

// Finds which oscillators of a Program use a Drum Kit or a Wave Sequence by following the record's
// references to other objects. An unknown length or the EXI mode gives an empty answer, which
// callers read as no drums.
ProgramDrums classify_program(ByteView blob) {
    ProgramDrums drums;
    std::optional<std::size_t> at = mode_at(blob.size());
    if (!at) return drums;
    // The mode is in the low three bits of the byte; the mask drops the other bits.
    drums.mode = blob.data()[*at] & 7;
    if (drums.mode == EXI) return drums;
    const std::vector<std::size_t> zones = sample_program_output::zone_offsets(blob.size());
    // The zone offsets list the first oscillator's zones in the first half and the second's in the
    // other. With 16 zones, zone 7 belongs to OSC1 and zone 8 to OSC2.
    const std::size_t half = zones.size() / 2;
    for (const object_carrying::SetObjectReference& reference : object_carrying::object_references(blob)) {
        std::size_t zone = 0;
        // Offsets are unsigned, so this test keeps the subtraction from wrapping round. A
        // reference that matches no zone stays at zone 0.
        if (reference.at >= 17) {
            auto found = std::find(zones.begin(), zones.end(), reference.at - 17);
            if (found != zones.end()) zone = static_cast<std::size_t>(found - zones.begin());
        }
        const int osc = zone < half ? 1 : 2;
        // The kit overwrites and the other kind only fills an empty place, so a Drum Kit wins
        // whatever the order of the references.
        if (reference.kind == "kit") drums.oscillators[osc] = DRUM_KIT;
        else drums.oscillators.try_emplace(osc, WAVE_SEQUENCE);
    }
    return drums;
}

// The Transpose the slot will play: the value edited in the project if there is one, else the one
// in the source slot's record. An edited value that cannot be read counts as 0 and does not fall
// back to the source.
std::int64_t effective_transpose(const PatchSelection& patch, SourceRecordCache* cache) {
    if (patch.slot_settings.is_object() && patch.slot_settings.contains("transpose")) {
        try {
            return to_whole_number(patch.slot_settings["transpose"]);
        } catch (const ValueError&) {
            return 0;
        } catch (const TypeError&) {
            return 0;
        }
    }
    // Used only when the caller brings no cache. Passing one spares repeated reads when many
    // sounds are judged.
    SourceRecordCache own;
    std::optional<Bytes> record = source_record(patch, cache != nullptr ? *cache : own);
    // A missing record, or one shorter than 30 bytes, counts as not transposed, so the settings
    // are not decoded from too few bytes.
    if (!record || record->size() < 30) return 0;
    return sbk1_slot_settings(*record).transpose;
}

// Resolves a placed sound to its record, its bank and the inventory they come from. No value when
// the sound has no usable key, is neither a Program nor a Combination, or its slot or bytes cannot
// be reached.
std::optional<Located> locate(const Project&, const PatchSelection& patch) {
    std::optional<PcgObjectKey> key;
    try {
        PcgMergePlan scratch;  // collects the lookup's warnings, which nobody reads
        key = object_key_from_patch(patch, scratch);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!key || (key->object_type != PROGRAM && key->object_type != COMBINATION)) return std::nullopt;
    SetRef set = set_ref_for(set_ref_of(patch), key->source_pcg_path);
    std::shared_ptr<const PcgInventory> inventory = cached_pcg_inventory(key->source_pcg_path, set);
    const PcgBankMap* bank = find_bank_by_label(*inventory, key->object_type, key->bank_label);
    if (bank == nullptr || key->slot_index < 0 || key->slot_index >= static_cast<std::int64_t>(bank->slots.size()))
        return std::nullopt;
    const PcgObjectSlot& entry = bank->slots[static_cast<std::size_t>(key->slot_index)];
    std::optional<Bytes> blob = read_record(set, key->source_pcg_path, entry);
    if (!blob) return std::nullopt;
    std::string name = trimmed_ascii_name(*blob);
    // The name in the record itself comes first; the inventory's name steps in when that one is
    // blank.
    if (name.empty()) name = strip_unicode(entry.name);
    // `bank` is a plain pointer into the inventory. Located holds the shared pointer next to it,
    // which keeps the bank alive as long as the result.
    return Located{std::move(*key), std::move(set), std::move(inventory), bank, std::move(*blob), std::move(name)};
}

// Finds a Program by the device bank id and slot that a timbre stores. A place that does not exist
// gives neither bytes nor a name, while an unreadable record still gives the inventory's name.
std::pair<std::optional<Bytes>, std::string> program_in_donor(const Located& located, std::int64_t device_bank_id,
                                                              std::int64_t slot) {
    const PcgBankMap* bank = find_bank_by_device_id(*located.inventory, "Program", device_bank_id);
    if (bank == nullptr || slot < 0 || slot >= static_cast<std::int64_t>(bank->slots.size())) return {std::nullopt, ""};
    const PcgObjectSlot& entry = bank->slots[static_cast<std::size_t>(slot)];
    std::string name = strip_unicode(entry.name);
    return {read_record(located.set, located.key.source_pcg_path, entry), std::move(name)};
}

std::string platform_of(const fs::path& path) { return platform_of(SetRef{}, path); }

// A set that cannot be examined gives an empty text, which judge_slot takes as unknown.
std::string platform_of(const SetRef& set, const fs::path& path) {
    try {
        return detect_model_profile(path, set);
    } catch (const std::exception&) {
        return {};
    }
}

std::string slot_word(const Json& target_list, const Json& target_slot) {
    auto number = [](const Json& value) {
        // Whole numbers and text pass, so 4 and "4" both read "slot 004". A float is refused here,
        // even 4.0.
        if (value.is_string() || value.is_number_integer() || value.is_number_unsigned()) return to_whole_number(value);
        throw ValueError("A Set List or slot number must be a whole number, got " + dump_json(value) + ".");
    };
    return "Set List " + zero_padded(number(target_list)) + ", slot " + zero_padded(number(target_slot));
}

// ---- Keep-drums-in-place variants ------------------------------------------------------------

int signed_byte(int value) noexcept { return value > 127 ? value - 256 : value; }

// Only works out the position: the table's start, one stride per timbre counted from 0, then the
// field within the entry. It does not check the range; timbre_transpose does that before it reads.
std::size_t timbre_transpose_at(ByteView blob, int timbre_index) {
    return timbres::program_table_offset(blob) + timbres::PROGRAM_TABLE_STRIDE * static_cast<std::size_t>(timbre_index) +
           TIMBRE_TRANSPOSE_FROM_ENTRY;
}

int timbre_transpose(ByteView blob, int timbre_index) {
    const std::size_t at = timbre_transpose_at(blob, timbre_index);
    if (timbre_index < 0 || at >= blob.size()) throw ValueError("There is no Timbre " + std::to_string(timbre_index + 1) + ".");
    return signed_byte(blob.data()[at]);
}

// Reads the Octave and Transpose of oscillator 1 or 2 from the positions known for this record
// length. Callers that only judge must first check that the length is listed, because an unknown
// one throws.
std::pair<int, int> osc_pitch(ByteView blob, int osc) {
    const OscPitchOffsets* offsets = pitch_offsets(blob.size());
    if (offsets == nullptr) throw ValueError("This kind of Program cannot get a copy with its drums kept in place.");
    if (osc != 1 && osc != 2) throw ValueError("There is no OSC" + std::to_string(osc) + ".");
    const auto& [octave_at, transpose_at] = offsets->oscillators[static_cast<std::size_t>(osc - 1)];
    return {signed_byte(blob.data()[octave_at]), signed_byte(blob.data()[transpose_at])};
}

// Spreads a pitch over Octave and Transpose again after a shift in semitones. Octave 1, Transpose
// 2 and a shift of -5 make 12 + 2 - 5 = 9 in total; keeping octave 1 leaves a Transpose of -3, and
// octave 0 would leave 9. No value when no octave leaves a Transpose within its range.
std::optional<std::pair<int, int>> split_osc_pitch(int octave, int transpose, std::int64_t delta) {
    const std::int64_t target = 12 * static_cast<std::int64_t>(octave) + transpose + delta;
    // The present octave is tried first, even if it lies outside the usual range, so a small shift
    // changes the Transpose alone.
    std::vector<int> candidates{octave};
    std::vector<int> range;
    for (int o = OSC_OCTAVE_RANGE.first; o <= OSC_OCTAVE_RANGE.second; ++o) range.push_back(o);
    // The other octaves follow by their distance from the present one. The sort is stable, so of
    // two equally near the lower is tried first.
    std::stable_sort(range.begin(), range.end(), [&](int a, int b) { return std::abs(a - octave) < std::abs(b - octave); });
    candidates.insert(candidates.end(), range.begin(), range.end());
    for (int o : candidates) {
        const std::int64_t rest = target - 12 * static_cast<std::int64_t>(o);
        if (rest >= OSC_TRANSPOSE_RANGE.first && rest <= OSC_TRANSPOSE_RANGE.second)
            return std::pair<int, int>{o, static_cast<int>(rest)};
    }
    return std::nullopt;
}

// Returns a changed copy of the record and a readable list of what was changed; the given record
// stays as it was. A shift that cannot be done throws, so a copy with only some of its drums put
// back is not returned.
std::pair<Bytes, std::vector<std::string>> apply_variant(std::string_view object_type, ByteView blob,
                                                         const Json& variant) {
    Bytes copy(blob.data(), blob.data() + blob.size());
    std::vector<std::string> changes;
    if (object_type == COMBINATION) {
        // The same length rule as in judge_combination: at another length the timbre table could
        // not be placed.
        if (blob.size() != DUDERU_COMBINATION && blob.size() != NAUTILUS_COMBINATION)
            throw ValueError("This kind of Combination cannot get a copy with its drums kept in place.");
        for (const auto& [number, shift] : ordered_entries(variant, "timbreTranspose")) {
            // Variants count timbres from 1 to 16, the record from 0.
            if (number < 1 || number > 16) throw ValueError("There is no Timbre " + std::to_string(number) + ".");
            const int index = static_cast<int>(number - 1);
            // The old value is read from the original and not from the copy, so each shift starts
            // from what the sound had.
            const int old = timbre_transpose(blob, index);
            const std::int64_t moved = old + shift;
            if (moved < TIMBRE_TRANSPOSE_RANGE.first || moved > TIMBRE_TRANSPOSE_RANGE.second)
                throw ValueError("Timbre " + std::to_string(number) + " would need Transpose " + with_sign(moved) +
                                 ", and KORG allows -60 to +60.");
            // Masking stores a negative value as one byte: -5 shifted by -3 gives -8, stored as
            // 248, which signed_byte reads as -8 again.
            copy[timbre_transpose_at(blob, index)] = static_cast<std::uint8_t>(moved & 255);
            changes.push_back("Timbre " + std::to_string(number) + " Transpose " + with_sign(old) + " -> " +
                              with_sign(moved));
        }
    } else if (object_type == PROGRAM) {
        const OscPitchOffsets* offsets = pitch_offsets(blob.size());
        if (offsets == nullptr) throw ValueError("This kind of Program cannot get a copy with its drums kept in place.");
        for (const auto& [number, shift] : ordered_entries(variant, "oscTranspose")) {
            if (number != 1 && number != 2) throw ValueError("There is no OSC" + std::to_string(number) + ".");
            const int osc = static_cast<int>(number);
            const auto [octave, transpose] = osc_pitch(blob, osc);
            // The shift may also alter the Octave, so both bytes are written below even if only
            // one of them changed.
            std::optional<std::pair<int, int>> moved = split_osc_pitch(octave, transpose, shift);
            if (!moved)
                throw ValueError("OSC" + std::to_string(osc) + " cannot move " + with_sign(shift) +
                                 " semitones within its Octave and Transpose.");
            const auto& [octave_at, transpose_at] = offsets->oscillators[static_cast<std::size_t>(osc - 1)];
            copy[octave_at] = static_cast<std::uint8_t>(moved->first & 255);
            copy[transpose_at] = static_cast<std::uint8_t>(moved->second & 255);
            changes.push_back("OSC" + std::to_string(osc) + " Octave " + with_sign(octave) + " Transpose " +
                              with_sign(transpose) + " -> Octave " + with_sign(moved->first) + " Transpose " +
                              with_sign(moved->second));
        }
    } else {
        throw ValueError("Only Programs and Combinations can be copied.");
    }
    std::string name;
    if (variant.is_object() && variant.contains("name") && !variant["name"].is_null()) name = json_str(variant["name"]);
    // A record too short to hold the whole name field keeps its bytes. The test also keeps the
    // write below inside the copy.
    if (!name.empty() && copy.size() >= NAME_AT + NAME_SIZE) {
        Bytes field = korg_bytes(name, NAME_SIZE);
        // Filling up with zeros clears what is left of a longer old name.
        field.resize(NAME_SIZE, 0);
        std::copy(field.begin(), field.end(), copy.begin() + NAME_AT);
        changes.push_back("Name '" + name + "'");
    }
    return {std::move(copy), std::move(changes)};
}

// Puts the Transpose after the name and shortens the name, not the suffix, to fit the field: for
// +5 the suffix " T+5" takes four characters from the room.
std::string variant_name(std::string_view original_name, std::int64_t transpose) {
    const std::string suffix = " T" + with_sign(transpose);
    Bytes folded = korg_bytes(original_name, NAME_SIZE);
    std::string base(folded.begin(), folded.end());
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // Cutting can end the text on a space inside the name, so trailing spaces are removed a second
    // time; otherwise two would stand before the T.
    base = base.substr(0, suffix.size() < NAME_SIZE ? NAME_SIZE - suffix.size() : 0);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return (base + suffix).substr(0, NAME_SIZE);
}

// A short fingerprint of a variant: the first 12 hex digits of the SHA-256 of its canonical text.
// Null and empty settings give an empty text, the same as having no variant.
std::string variant_digest(const Json& variant) {
    if (variant.is_null() || (variant.is_structured() && variant.empty())) return {};
    std::string text;
    canonical_json(variant, text);
    return sha256_hex(text).substr(0, 12);
}

// Once the confirmed flag is set the copy is offered everywhere. Until then a release build
// refuses it whatever the project says, and other builds go by the project's developer mode.
bool variant_fix_enabled(const Project& project) {
    if (VARIANT_FIX_DEVICE_CONFIRMED) return true;
    if (RELEASE_BUILD) return false;
    return project.output.developer_mode;
}

// ---- Slot hazard assessment and findings -----------------------------------------------------

std::optional<Json> slot_risk(const Project& project, const PatchSelection& patch, SourceRecordCache* cache,
                              std::optional<bool> enabled) {
    // The strict form: a damaged variant throws here, whereas transpose_hazards ignores it and
    // goes on with the list.
    return judge_slot(project, patch, cache, enabled, false);
}

std::vector<Json> transpose_hazards(const Project& project, const Json& target_set_list, const Json& target_slots) {
    const InventoryRunScope inventories;  // a set's inventory is read once for all the sounds
    std::optional<std::string> wanted_list;
    // Null and an empty text both mean every Set List. Numbers are padded before they are
    // compared, so 5 and "005" name the same list.
    if (!target_set_list.is_null() && !(target_set_list.is_string() && target_set_list.get<std::string>().empty()))
        wanted_list = zero_padded(json_str(target_set_list));
    std::optional<std::set<std::string>> wanted_slots;
    // Anything but a filled array leaves the slots unrestricted, so an empty array does not mean
    // none.
    if (target_slots.is_array() && !target_slots.empty()) {
        wanted_slots.emplace();
        for (const Json& slot : target_slots) wanted_slots->insert(zero_padded(to_whole_number(slot)));
    }
    // One cache and one answer about the copies serve the whole run, so source records are not
    // read again for each sound.
    SourceRecordCache cache;
    const bool enabled = variant_fix_enabled(project);
    std::vector<Json> records;
    for (const PatchSelection* patch : project.selected_patches()) {
        if (!is_set_list_placement(*patch)) continue;
        if (wanted_list &&
            zero_padded(patch->target_set_list_index.empty() ? "000" : patch->target_set_list_index) != *wanted_list)
            continue;
        if (wanted_slots && !wanted_slots->contains(zero_padded(patch->target_slot))) continue;
        if (std::optional<Json> record = judge_slot(project, *patch, &cache, enabled, true))
            records.push_back(std::move(*record));
    }
    // The padded numbers sort rightly as text, "009" before "010". Sounds in the same slot keep
    // the order of the project.
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) {
        return std::pair(a["targetSetList"].get<std::string>(), a["targetSlot"].get<std::string>()) <
               std::pair(b["targetSetList"].get<std::string>(), b["targetSlot"].get<std::string>());
    });
    return records;
}

// Words the timbres that make a Combination's risk. It takes those that sound, are played from the
// keys and have a reason, the same test that sets the risk in judge_combination; without any the
// sentence is empty.
std::string parts_sentence(const Json& risk) {
    std::vector<std::string> parts;
    bool drums = false;
    bool steps = false;
    for (const Json& timbre : risk.value("timbres", Json::array())) {
        const std::string reason = timbre.value("reason", "");
        if (timbre.value("status", "") != "INT" || !timbre.value("fromKeys", false) || reason.empty()) continue;
        // The verb is written for the first timbre alone, as the joined sentence needs it once.
        std::string part = "Timbre " + json_str(timbre["timbre"]) + " " + (parts.empty() ? "plays " : "") +
                           reason_word(reason);
        const std::string program = timbre.value("programName", "");
        // For GM drums the Program name was built from the slot number and would add nothing, so
        // it is left out.
        if (!program.empty() && reason != GM_DRUMS) part += " ('" + program + "')";
        parts.push_back(std::move(part));
        (reason == WAVE_SEQUENCE ? steps : drums) = true;
    }
    if (parts.empty()) return {};
    std::string joined = parts.back();
    // Three parts become "a, b and c", two become "a and b", and a single one stands alone.
    if (parts.size() > 1) {
        joined.clear();
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) joined += (i ? ", " : "") + parts[i];
        joined += " and " + parts.back();
    }
    // The wording follows what was met: drums, steps, or both together.
    const std::string what = drums && steps ? "other drums and other steps" : drums ? "other drums" : "other steps";
    return joined + ", so " + (parts.size() > 1 ? "those keys play" : "its keys play") + " " + what +
           " than the sound was made for.";
}

// Turns a record of judge_slot into a warning. A state of "kept" or an empty one gives no value,
// since there the drums are in place or nothing is at risk.
std::optional<Json> finding(const Json& risk) {
    const std::string state = risk.value("state", "");
    if (state != "risk" && state != "stale" && state != "unneeded") return std::nullopt;
    std::string target = slot_word(risk["targetSetList"], risk["targetSlot"]);
    const std::string name = risk.value("name", "");
    if (!name.empty()) target += " '" + name + "'";
    const std::int64_t trans = to_whole_number(risk["transpose"]);
    // Zero is written without a sign here, where with_sign would make it "+0".
    const std::string trans_words = trans == 0 ? "Trans 0" : "Trans " + with_sign(trans);
    std::string message;
    std::string action = "keepDrums";
    // The copy still holds its shift against the old Transpose. At Trans 0 nothing cancels that
    // shift, so the way out is the original and not a new copy.
    if (state == "unneeded") {
        message = "This slot plays Trans 0 again, so its copy is no longer needed. Use the original again, or its "
                  "drums play moved.";
        action = "useOriginal";
    } else if (state == "stale") {
        // variantTranspose cannot be null here: judge_slot calls a copy stale only after comparing
        // that number with the slot's.
        message = "The drums were kept in place for Trans " + with_sign(to_whole_number(risk["variantTranspose"])) +
                  ", but this slot now plays " + trans_words + ".";
    } else if (risk.value("objectType", "") == PROGRAM) {
        const std::string kind = risk.value("kind", "");
        const std::string words = kind == DRUM_KIT        ? "plays a Drum Kit, so every key plays another drum"
                                  : kind == WAVE_SEQUENCE ? "plays a Wave Sequence, so it plays other steps"
                                                          : "";
        message = "This slot plays " + trans_words + " and its Program " + words +
                  ". Set Trans to 0 for this slot, or keep it if you meant it.";
        // The copy is mentioned only if judge_program found it possible; the advice to set Trans
        // to 0 is given in both cases.
        if (risk.value("fixable", false)) message += " Keep drums in place makes a copy of this Program for this slot only.";
    } else {
        message = "This slot plays " + trans_words + ". " + parts_sentence(risk) +
                  (risk.value("fixable", false)
                       ? " Keep drums in place makes a copy of this Combination for this slot only; other slots keep "
                         "the original."
                       : " Set Trans to 0 for this slot, or keep it if you meant it.");
    }
    Json out = Json::object();
    out["level"] = "warning";
    out["check"] = "Transposed drums";
    out["target"] = target;
    out["message"] = message;
    // The list and slot travel with the action as they stand in the record, so whoever carries it
    // out need not read them from the target text.
    out["action"] = Json{{"kind", action}, {"targetSetList", risk["targetSetList"]}, {"targetSlot", risk["targetSlot"]}};
    return out;
}

}  // namespace quorvex::transpose_hazard
