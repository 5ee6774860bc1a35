// Who plays the set's own samples, what the keyboard loads, and the sizes shown for people.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/objects/hd1_ms_decoding.hpp"
#include "core/platform/exi_zone_map.hpp"
#include "core/samples/ksf_output.hpp"
#include "core/samples/sample_editing.hpp"
#include "core/tidy/set_tidying.hpp"
#include "models/project_schema.hpp"
#include "utils/faults.hpp"

namespace quorvex::sample_editing {

namespace {

// Works out which objects play the set's own samples and how much sample memory the set takes
// before and after edits. usage searches programs, wave sequences and drum kits for the set's own
// fields and notes each user under its number; the result can go to JSON and back. loaded gathers
// the samples that are loaded with their sizes, following stubs to their targets, and memory sums
// that map once without and once with the edits and compares it with the limits of the devices.
// The remaining functions size the placeholders and round figures for display.
bool memory_names_a_field(ByteView record, const std::vector<Field>& fields) {
    const std::string_view hay = record.as_chars();
    for (const Field& field : fields) {
        if (hay.find(std::string_view(reinterpret_cast<const char*>(field.data()), field.size())) !=
            std::string_view::npos)
            return true;
    }
    return false;
}

std::string memory_one_decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

// Accepts the forms a stored edit may have: nothing or null is 0, 12.9 is cut to 12, and "12" is
// read as 12.
std::int64_t replacement_bytes(const Json& entry) {
    auto bytes = entry.find("bytes");
    if (bytes == entry.end() || bytes->is_null()) return 0;
    if (bytes->is_number_integer()) return bytes->get<std::int64_t>();
    if (bytes->is_number()) return static_cast<std::int64_t>(bytes->get<double>());
    if (bytes->is_string()) {
        const std::string text = bytes->get<std::string>();
        if (text.empty()) return 0;
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // No digits at all, or anything left after them as in "12a", is an error rather than a
        // partial number.
        if (end == text.c_str() || *end != '\0')
            throw ValueError("invalid literal for int() with base 10: '" + text + "'");
        return value;
    }
    throw ValueError("the replacement's bytes are no whole number");
}

namespace {

// Written as lists of rows, since JSON object keys are texts and a user is found by three values
// together. The order of the map is kept.
Json memory_users_json(const InsertionMap<std::int64_t, Users>& numbers) {
    Json out = Json::array();
    for (const auto& [number, users] : numbers) {
        Json rows = Json::array();
        for (const auto& [coord, playing] : users)
            rows.push_back(Json{{"kind", coord.kind}, {"bank", coord.bank}, {"slot", coord.slot}, {"playing", playing}});
        out.push_back(Json{{"number", number}, {"users", std::move(rows)}});
    }
    return out;
}

// A missing or misshapen list leaves `into` as it is, but a row without its number, or a user
// without its place, throws.
void memory_users_from(const Json& data, const char* key, InsertionMap<std::int64_t, Users>& into) {
    if (!data.is_object() || !data.contains(key) || !data[key].is_array()) return;
    for (const Json& row : data[key]) {
        // The entry is made before the users are looked at, so a number with no users survives the
        // round trip.
        Users& users = into[row.at("number").get<std::int64_t>()];
        if (!row.contains("users") || !row["users"].is_array()) continue;
        for (const Json& user : row["users"]) {
            const Coord coord{user.at("kind").get<std::string>(), user.at("bank").get<std::int64_t>(),
                              user.at("slot").get<std::int64_t>()};
            users[coord] = user.value("playing", false);
        }
    }
}

}  // namespace

Json Usage::to_json() const {
    return Json{{"multisamples", memory_users_json(multisamples)},
                {"samples", memory_users_json(samples)},
                {"known", known}};
}

Usage Usage::from_json(const Json& data) {
    Usage out;
    memory_users_from(data, "multisamples", out.multisamples);
    memory_users_from(data, "samples", out.samples);
    // Data without the mark counts as known.
    out.known = data.is_object() ? data.value("known", true) : true;
    return out;
}

// Drum kits name single samples and go to out.samples; programs and wave sequences go to
// out.multisamples. Objects in free slots are left out.
Usage usage(set_tidying::ResolveContext& ctx, const std::optional<std::string>& uuid, const FreeSlotTest& free) {
    auto [own, known] = own_fields(uuid);
    const std::vector<Field> fields(own.begin(), own.end());
    // Nothing in the scan changes the context's bytes, so they are read where they are; a caller's
    // own free-slot test might, so it gets the scan a copy of its own.
    const Bytes& held = ctx.buffers.at(std::string(ref_index::PRIMARY));
    std::optional<Bytes> copy;
    if (free) copy = held;
    const ByteView data(copy ? *copy : held);
    Usage out;
    out.known = known;

    // The Init knowledge is worked out once, and only for an object that names a user number.
    std::shared_ptr<const slot_occupancy::KnownInits> own_known;
    // The caller's own test decides if there is one; otherwise the context's Init knowledge is
    // used, and only if that is missing is it worked out here and kept for the next object.
    auto is_free = [&](const Coord& coord) {
        if (free) return free(coord);
        const slot_occupancy::KnownInits* known_inits = ctx.known_inits.get();
        if (known_inits == nullptr) {
            if (!own_known) own_known = set_tidying::file_known(ctx);  // `data` is the context's own file here
            known_inits = own_known.get();
        }
        return set_tidying::slot_condition_at(ctx.index, data, coord, *known_inits) == slot_occupancy::FREE;
    };

    for (const auto& [coord, entry] : ctx.index.objects) {
        const bool program = coord.kind == ref_index::PROGRAM;
        if (!program && coord.kind != ref_index::WAVE_SEQUENCE && coord.kind != ref_index::DRUM_KIT) continue;
        std::optional<ByteView> record = ctx.index.record_view(data, coord);
        if (!record) continue;
        std::map<std::int64_t, bool> zones;
        // A record without any of the fields is ruled out by a plain search before the numbers are
        // read.
        if (memory_names_a_field(*record, fields)) zones = named_numbers(*record, fields, program);
        if (program) {
            try {
                // Adds the zones the EXi map finds to those of the byte search. A program the map
                // cannot read throws here and keeps what the search found.
                for (const ExiZone& zone : exi_zone_map(*record)) {
                    if (own.count(zone.field) == 0) continue;
                    bool& stereo = zones[zone.number];
                    stereo = stereo || zone.field == SAMPLING_STEREO;
                }
            } catch (const ValueError&) {
            } catch (const KeyError&) {
            }
        }
        // The empty test goes first because the free-slot test is the costly one.
        if (zones.empty() || is_free(coord)) continue;
        auto& target = coord.kind == ref_index::DRUM_KIT ? out.samples : out.multisamples;
        std::set<std::int64_t> playing;
        if (program) {
            for (const auto& [field, number] : hd1_ms_decoding::playing_zone_fields(*record)) {
                if (own.count(field) == 0) continue;
                playing.insert(number);
                // A stereo zone plays two neighbours, its own number and the next.
                if (field == SAMPLING_STEREO) playing.insert(number + 1);
            }
        }
        for (const auto& [number, stereo] : zones) {
            // Stereo number 12 enters the user under 12 and 13, mono only under 12.
            for (std::int64_t n = number; n <= number + (stereo ? 1 : 0); ++n) {
                bool& flag = target[n][coord];
                // Two zones can reach the same number, such as stereo 12 and mono 13, so a later
                // silent one must not clear the flag. Wave sequences and drum kits always count as
                // playing; a program only where its playing zones hold the number.
                flag = flag || playing.count(n) != 0 || !program;
            }
        }
    }
    return out;
}

// Maps each loaded sample to its bytes. A sample shared by several multisamples or stubs has one
// entry, so the sum counts it once.
LoadedMap loaded(const SetSamples& samples, const SampleEdits& edits) {
    LoadedMap out;
    const std::set<std::string> placeholders = edits.placeholders();
    auto size_of = [&](const std::string& key) -> std::int64_t {
        // A placeholder goes before a replacement, and a replacement before the size from the
        // scan.
        if (placeholders.count(key)) return placeholder_size();
        if (const Json* entry = edits.replaced.find(key)) return replacement_bytes(*entry);
        return samples.size(key);
    };
    std::function<void(const std::string&, std::size_t)> add = [&](const std::string& key, std::size_t depth) {
        if (out.contains(key)) return;
        // Entered before the target is followed, so stubs that point at each other in a circle
        // stop at the test above.
        out[key] = size_of(key);
        const sample_uses::Alias* alias = samples.aliases.find(key);
        // A placeholder has taken the stub's place and points nowhere, so its old target is not
        // followed.
        if (alias != nullptr && alias->target && depth < STUB_PROBE_DEPTH && placeholders.count(key) == 0)
            add(*alias->target, depth + 1);
    };
    for (const auto& [kid, info] : samples.kmps) {
        if (!samples.kmp_loaded(kid)) continue;
        // A deleted multisample loads only its placeholder, if it has one; its zones no longer
        // bring in samples.
        if (const Json* entry = edits.deleted_ms.find(kid)) {
            auto placeholder = entry->find("placeholder");
            if (placeholder != entry->end() && placeholder->is_string() && !placeholder->get<std::string>().empty())
                out[placeholder->get<std::string>()] = placeholder_size();
            continue;
        }
        for (const std::string& sid : samples.zone_samples(kid)) add(sid, 0);
    }
    for (const auto& [sid, record] : samples.records) {
        // Samples that no readable zone may reach: those a script lists itself, and those beside
        // an unreadable .KMP. Ones already counted are skipped by add.
        if (samples.listed_by(sid) || samples.in_unread_folder(sid)) add(sid, 0);
    }
    return out;
}

Json memory(const SetSamples& samples, const SampleEdits& edits, std::string_view platform,
            std::string_view building_for) {
    std::int64_t before = 0;
    // Empty edits give the state as saved, by the same rules as the state after, so the two sums
    // can be compared.
    for (const auto& [key, bytes] : loaded(samples, SampleEdits{})) before += bytes;
    std::int64_t after = 0;
    for (const auto& [key, bytes] : loaded(samples, edits)) after += bytes;
    // Growth is not shown as negative: 500 before and 700 after gives 0 freed.
    const std::int64_t freed = before > after ? before - after : 0;
    const bool nautilus = platform == "nautilus";
    Json models = Json::array();
    for (const TargetDevice& device : TARGET_DEVICES) {
        // Keeps the device list to one side: the nautilus platform sees only its own device, any
        // other platform only the rest.
        if ((device.key == "nautilus") != nautilus) continue;
        models.push_back(Json{{"key", device.key},
                              {"label", device.label},
                              {"limitBytes", device.limit_bytes},
                              {"limitLabel", device.limit_label},
                              {"bytes", after},
                              {"percent", percent(after, device.limit_bytes)},
                              {"fits", after <= device.limit_bytes},
                              {"buildingFor", device.key == building_for}});
    }
    return Json{{"bytes", after},
                {"savedBytes", before},
                {"freedBytes", freed},
                {"label", display_size(static_cast<double>(after))},
                {"savedLabel", display_size(static_cast<double>(before))},
                {"freedLabel", display_size(static_cast<double>(freed))},
                {"models", models}};
}

// Sizes go in steps of 1000, not 1024: 999 is "999 bytes" and 1234567 is "1.2 MB". Fractions of a
// byte are cut off, and negative, infinite or NaN counts become 0.
std::string display_size(double count) {
    double whole = std::isfinite(count) ? std::trunc(count) : 0.0;
    if (!(whole > 0)) whole = 0;
    double value = whole;
    static constexpr std::array<std::string_view, 4> units{"bytes", "KB", "MB", "GB"};
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The last unit takes whatever is left, so 5000000000000 is "5000.0 GB".
        if (value < 1000.0 || i + 1 == units.size()) {
            if (i == 0) return std::to_string(static_cast<long long>(value)) + " bytes";
            return memory_one_decimal(value) + " " + std::string(units[i]);
        }
        value /= 1000.0;
    }
    return "0 bytes";
}

// Rounded by way of the printed text, so the number carries the same single decimal as a label: 1
// of 3 gives 33.3. It may pass 100, and a limit of 0 gives 0 instead of a division by zero.
double percent(std::int64_t bytes, std::int64_t limit) {
    if (limit == 0) return 0.0;
    const double exact = 100.0 * static_cast<double>(bytes) / static_cast<double>(limit);
    return std::strtod(memory_one_decimal(exact).c_str(), nullptr);
}

// Silence under the deleted name, carrying the number it is given.
Bytes placeholder_ksf(std::int64_t number) {
    const std::vector<std::int64_t> silence(static_cast<std::size_t>(PLACEHOLDER_FRAMES), 0);
    return build_ksf(DELETED_NAME, silence, PLACEHOLDER_RATE, std::nullopt, number);
}

std::int64_t placeholder_size() {
    // Measured on a real placeholder, built once and then kept. Number 0 serves for all, which
    // holds as long as the number does not change the file's length.
    static const std::int64_t size = static_cast<std::int64_t>(placeholder_ksf(0).size());
    return size;
}

}  // namespace quorvex::sample_editing
